#include "platform/log/TraceLog.h"

#include "platform/log/RenderLogQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kestro {

namespace {
std::atomic<LogSink*> gSink{nullptr};
thread_local bool tRenderThread = false;

// Writers in flight, counted by the parity of the sink generation they
// started in. setSink waits for those of the generation it ends, so the
// sink it replaced may be destroyed as soon as it returns, while other
// threads go on logging. Writers only count: they never wait.
std::atomic<std::uint64_t> gGeneration{0};
std::atomic<int> gWriters[2] = {0, 0};
std::mutex gSwapMutex;

class WriterScope {
public:
    // Counted in the generation that is still current once counted: a swap
    // in between could otherwise wait on the other slot.
    WriterScope() {
        for (;;) {
            const std::uint64_t generation = gGeneration.load();
            slot_ = static_cast<int>(generation & 1u);
            gWriters[slot_].fetch_add(1);
            if (gGeneration.load() == generation)
                return;
            gWriters[slot_].fetch_sub(1);
        }
    }
    ~WriterScope() { gWriters[slot_].fetch_sub(1); }
    WriterScope(const WriterScope&) = delete;
    WriterScope& operator=(const WriterScope&) = delete;

private:
    int slot_ = 0;
};
} // namespace

bool TraceLog::markRenderThread(bool on) {
    const bool was = tRenderThread;
    tRenderThread = on;
    return was;
}

bool TraceLog::isRenderThread() { return tRenderThread; }

std::size_t TraceLog::drainRenderLines() {
    if (tRenderThread)
        return 0;
    const WriterScope writing;
    return RenderLogQueue::instance().drainTo(sink());
}

void TraceLog::setSink(LogSink* sink) {
    std::lock_guard<std::mutex> lock(gSwapMutex);
    gSink.store(sink);
    const std::uint64_t ended = gGeneration.fetch_add(1);
    while (gWriters[ended & 1u].load() != 0)
        std::this_thread::yield();
}

LogSink* TraceLog::sink() { return gSink.load(); }

std::uint64_t TraceLog::currentThreadId() {
    // The kernel's thread id is stable for the thread's life and short to print.
    thread_local const std::uint64_t tid = static_cast<std::uint64_t>(::syscall(SYS_gettid));
    return tid;
}

std::uint64_t TraceLog::hostMicros() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const double nanos = static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
    return static_cast<std::uint64_t>(nanos * 0.001);
}

std::size_t TraceLog::formatLine(char* out, std::size_t capacity, LogLevel level,
                                 std::uint64_t threadId, std::uint64_t micros,
                                 std::string_view message) {
    const int head = std::snprintf(out, capacity, "%s:%llu:%llu:", level == LogLevel::Error ? "E" : "I",
                                   static_cast<unsigned long long>(threadId),
                                   static_cast<unsigned long long>(micros));
    if (head < 0 || static_cast<std::size_t>(head) >= capacity)
        return 0;
    std::size_t used = static_cast<std::size_t>(head);
    const std::size_t room = capacity - used - 1; // keep one byte for the newline
    const std::size_t body = message.size() < room ? message.size() : room;
    std::memcpy(out + used, message.data(), body);
    used += body;
    out[used++] = '\n';
    return used;
}

void TraceLog::write(LogLevel level, std::string_view message) {
    const WriterScope writing;
    LogSink* target = sink();
    if (!target)
        return;
    const std::uint64_t tid = currentThreadId();
    const std::uint64_t micros = hostMicros();
    char buffer[kMaxInlineLine];
    if (tRenderThread) {
        // Cut to the buffer rather than allocate; the queue's slots are
        // shorter still.
        const std::size_t n = formatLine(buffer, sizeof buffer, level, tid, micros, message);
        RenderLogQueue::instance().push(level, std::string_view(buffer, n));
        return;
    }
    if (message.size() + 64 <= sizeof buffer) {
        const std::size_t n = formatLine(buffer, sizeof buffer, level, tid, micros, message);
        target->writeLine(level, std::string_view(buffer, n));
        return;
    }
    // Long lines (paths, dumps) are rare and never come from the render thread.
    std::string line(message.size() + 64, '\0');
    const std::size_t n = formatLine(line.data(), line.size(), level, tid, micros, message);
    target->writeLine(level, std::string_view(line.data(), n));
}

void TraceLog::info(std::string_view message) { write(LogLevel::Info, message); }
void TraceLog::error(std::string_view message) { write(LogLevel::Error, message); }

namespace {
void writeFormatted(LogLevel level, const char* format, va_list args) {
    if (!TraceLog::sink())
        return;
    char buffer[TraceLog::kMaxInlineLine];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof buffer || TraceLog::isRenderThread()) {
        const std::size_t used = std::min(static_cast<std::size_t>(n), sizeof buffer - 1);
        TraceLog::write(level, std::string_view(buffer, used));
        return;
    }
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
    TraceLog::write(level, text);
}
} // namespace

void TraceLog::infof(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(LogLevel::Info, format, args);
    va_end(args);
}

void TraceLog::errorf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(LogLevel::Error, format, args);
    va_end(args);
}

} // namespace kestro
