#pragma once

#include "platform/log/TraceLog.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace kestro {

// Where the log lines of render threads wait for the idle timer: a fixed
// ring of whole lines that any number of render threads append to without a
// lock and without allocating, and that one draining thread at a time
// writes on to the log's sink. A full ring counts the line and drops it; the
// render thread never waits for the file.
//
// Lines longer than kSlotBytes keep their start and their line end.
class RenderLogQueue {
public:
    static constexpr std::size_t kSlots = 256;
    static constexpr std::size_t kSlotBytes = 512;

    static RenderLogQueue& instance();

    // Any thread; lock-free. False when the ring is full (the line is
    // counted as dropped).
    bool push(LogLevel level, std::string_view line);

    // Any thread but a render thread: writes every waiting line to sink in
    // order. A run of lines whose message repeats is written once, with
    // " (repeated N times)" before its line end; lines dropped since the
    // last drain are reported in one more line. Answers the lines taken.
    std::size_t drainTo(LogSink* sink);

    // Lines dropped since the last drain.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<std::size_t> sequence{0};
        LogLevel level = LogLevel::Info;
        std::uint16_t length = 0;
        char text[kSlotBytes];
    };

    RenderLogQueue();
    bool pop(LogLevel& level, char* text, std::size_t& length);

    std::array<Slot, kSlots> slots_;
    alignas(64) std::atomic<std::size_t> writePos_{0};
    alignas(64) std::atomic<std::size_t> readPos_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::mutex drainMutex_;
};

} // namespace kestro
