#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The process-wide log. Every line has the form
//   <level>:<thread id>:<host clock in microseconds>:<message>\n
// with level "I" (information) or "E" (error). Lines are formatted on the
// caller's stack and handed whole to the current sink, so lines written from
// several threads never interleave inside a line. Nothing here allocates for
// lines shorter than kMaxInlineLine.

namespace kestro {

enum class LogLevel { Info, Error };

// Receives finished lines (with their newline). Implementations must accept
// calls from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void writeLine(LogLevel level, std::string_view line) = 0;
};

class TraceLog {
public:
    static constexpr std::size_t kMaxInlineLine = 2048;

    // Any thread. The sink is not owned; null discards every line. setSink
    // returns once no other thread still writes to the sink it replaced (so
    // that may go at once); never call it from a sink's writeLine.
    static void setSink(LogSink* sink);
    static LogSink* sink();

    static void info(std::string_view message);
    static void error(std::string_view message);
    static void infof(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void write(LogLevel level, std::string_view message);

    // A thread marked as a render thread never writes to the sink itself:
    // its lines wait in a lock-free queue (RenderLogQueue) until a drain on
    // another thread (the idle timer, the log file's closing) writes them.
    // markRenderThread answers the mark it replaces.
    static bool markRenderThread(bool on);
    static bool isRenderThread();
    // Any thread but a render thread: the waiting render-thread lines go to
    // the sink. Answers how many were waiting.
    static std::size_t drainRenderLines();

    // The pieces of a line, exposed for tests and the log file.
    static std::uint64_t currentThreadId();
    static std::uint64_t hostMicros();
    static std::size_t formatLine(char* out, std::size_t capacity, LogLevel level,
                                  std::uint64_t threadId, std::uint64_t micros,
                                  std::string_view message);
};

} // namespace kestro
