// A bounded multi-producer queue in the manner of a sequence-numbered ring:
// each slot carries the position it is free for (pos) or filled for
// (pos + 1). A producer claims a position by compare-and-swap on the write
// position, fills the slot, then publishes pos + 1; the single consumer
// reads a slot whose sequence says filled, then frees it for pos + kSlots.

#include "platform/log/RenderLogQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestro {

namespace {

// Masking with kSlots - 1 replaces the modulo, which holds only for a power of two: position 259
// lands in slot 3.
static_assert((RenderLogQueue::kSlots & (RenderLogQueue::kSlots - 1)) == 0, "slots: a power of two");

// The message of a line: what follows its third ':'.
std::string_view queuedMessageOf(std::string_view line) {
    std::size_t at = 0;
    for (int colons = 0; colons < 3; ++colons) {
        const std::size_t next = line.find(':', at);
        // A line with fewer than three colons counts as its own message.
        if (next == std::string_view::npos)
            return line;
        at = next + 1;
    }
    return line.substr(at);
}

} // namespace

RenderLogQueue& RenderLogQueue::instance() {
    static RenderLogQueue queue;
    return queue;
}

RenderLogQueue::RenderLogQueue() {
    // Slot i starts out free for position i, so the first lap finds a difference of 0 everywhere.
    for (std::size_t i = 0; i < kSlots; ++i)
        slots_[i].sequence.store(i, std::memory_order_relaxed);
}

bool RenderLogQueue::push(LogLevel level, std::string_view line) {
    std::size_t pos = writePos_.load(std::memory_order_relaxed);
    Slot* slot = nullptr;
    for (;;) {
        slot = &slots_[pos & (kSlots - 1)];
        const std::size_t sequence = slot->sequence.load(std::memory_order_acquire);
        // Zero means the slot is free for pos. Negative means it still holds a line from the lap
        // before: at pos 256, slot 0 with sequence 1 gives -255, so the ring is full. Positive
        // means another producer has already taken pos.
        const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(pos);
        if (difference == 0) {
            // A failed exchange loads the current write position into pos, so the loop retries
            // with a fresh slot.
            if (writePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (difference < 0) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = writePos_.load(std::memory_order_relaxed);
        }
    }
    std::size_t n = line.size() < kSlotBytes ? line.size() : kSlotBytes;
    std::memcpy(slot->text, line.data(), n);
    // A cut line has lost its newline, so the last byte kept gives way to it: 600 bytes become 511
    // of text and the newline.
    if (n == kSlotBytes && line.back() == '\n')
        slot->text[n - 1] = '\n';
    slot->level = level;
    slot->length = static_cast<std::uint16_t>(n);
    // The release store comes last; the consumer's acquire load then sees level, length and text
    // complete.
    slot->sequence.store(pos + 1, std::memory_order_release);
    return true;
}

// Needs drainMutex_ held, since readPos_ is advanced without a compare-and-swap, and text must
// have room for kSlotBytes. A position claimed but not yet published answers false even if later
// slots are filled, which keeps the lines in order.
bool RenderLogQueue::pop(LogLevel& level, char* text, std::size_t& length) {
    const std::size_t pos = readPos_.load(std::memory_order_relaxed);
    Slot& slot = slots_[pos & (kSlots - 1)];
    if (slot.sequence.load(std::memory_order_acquire) != pos + 1)
        return false;
    level = slot.level;
    length = slot.length;
    std::memcpy(text, slot.text, length);
    // Only after the copy may the slot be freed, because a producer of the next lap can overwrite
    // it at once.
    slot.sequence.store(pos + kSlots, std::memory_order_release);
    readPos_.store(pos + 1, std::memory_order_relaxed);
    return true;
}

std::size_t RenderLogQueue::drainTo(LogSink* sink) {
    std::lock_guard<std::mutex> lock(drainMutex_);
    std::size_t taken = 0;
    char current[kSlotBytes];
    std::size_t currentLength = 0;
    LogLevel currentLevel = LogLevel::Info;
    std::size_t repeats = 0;
    // Writes the run held in current. With a null sink nothing is written, yet the loop below
    // still empties the ring.
    const auto flush = [&] {
        if (repeats == 0 || !sink)
            return;
        std::string_view line(current, currentLength);
        if (repeats == 1) {
            sink->writeLine(currentLevel, line);
            return;
        }
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        // The suffix needs at most 40 bytes: 11 before the number, 20 digits, 8 after it and the
        // terminating null.
        char counted[kSlotBytes + 48];
        const int n = std::snprintf(counted, sizeof counted, "%.*s (repeated %zu times)\n",
                                    static_cast<int>(line.size()), line.data(), repeats);
        if (n > 0)
            sink->writeLine(currentLevel, std::string_view(counted, std::min<std::size_t>(n, sizeof counted - 1)));
    };
    char text[kSlotBytes];
    std::size_t length = 0;
    LogLevel level = LogLevel::Info;
    while (pop(level, text, length)) {
        ++taken;
        const std::string_view line(text, length);
        // Only level and message are compared, since thread id and time differ between repeats.
        // The run is written with the prefix of its first line.
        if (repeats > 0 && level == currentLevel &&
            queuedMessageOf(line) == queuedMessageOf(std::string_view(current, currentLength))) {
            ++repeats;
            continue;
        }
        flush();
        std::memcpy(current, text, length);
        currentLength = length;
        currentLevel = level;
        repeats = 1;
    }
    // The loop writes a run only when a different line follows, so the last one is still held
    // here.
    flush();
    // The exchange resets the count in the same step, so a drop that happens meanwhile is left for
    // the next drain. A null sink clears the count too.
    if (const std::uint64_t lost = dropped_.exchange(0, std::memory_order_relaxed); lost > 0 && sink) {
        char message[96];
        std::snprintf(message, sizeof message, "%llu log lines of the render thread dropped: queue full",
                      static_cast<unsigned long long>(lost));
        char line[160];
        const std::size_t n = TraceLog::formatLine(line, sizeof line, LogLevel::Error, TraceLog::currentThreadId(),
                                                   TraceLog::hostMicros(), message);
        sink->writeLine(LogLevel::Error, std::string_view(line, n));
    }
    return taken;
}

} // namespace kestro
