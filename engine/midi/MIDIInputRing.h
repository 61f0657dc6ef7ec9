#pragma once

#include "engine/midi/MIDIInputRecord.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kestro {

// The input records of one MIDI port between the thread that receives them
// and the render thread that drains them: 4096 slots, one writer, one
// reader. At most 4095 records wait, so a full ring never reads as empty
// and the writer never touches a slot the reader may still be reading: a
// record that finds 4095 waiting is dropped and counted.
class MIDIInputRing {
public:
    static constexpr std::int32_t kSlots = 4096;

    // Writer thread. False when the record was dropped.
    bool push(const MIDIInputRecord& record) {
        const std::int32_t write = writeIndex_.load(std::memory_order_relaxed);
        const std::int32_t next = write == kSlots - 1 ? 0 : write + 1;
        if (next == readIndex_.load(std::memory_order_acquire)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[static_cast<std::size_t>(write)] = record;
        writeIndex_.store(next, std::memory_order_release);
        return true;
    }

    // Reader thread. False when nothing waits.
    bool pop(MIDIInputRecord& out) {
        const std::int32_t read = readIndex_.load(std::memory_order_relaxed);
        if (read == writeIndex_.load(std::memory_order_acquire))
            return false;
        out = slots_[static_cast<std::size_t>(read)];
        readIndex_.store(read == kSlots - 1 ? 0 : read + 1, std::memory_order_release);
        return true;
    }

    // Reader thread: everything waiting is let go.
    void discard() { readIndex_.store(writeIndex_.load(std::memory_order_acquire), std::memory_order_release); }

    bool empty() const {
        return readIndex_.load(std::memory_order_acquire) == writeIndex_.load(std::memory_order_acquire);
    }
    std::int32_t waiting() const {
        const std::int32_t n = writeIndex_.load(std::memory_order_acquire) - readIndex_.load(std::memory_order_acquire);
        return n < 0 ? n + kSlots : n;
    }
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::array<MIDIInputRecord, kSlots> slots_{};
    alignas(64) std::atomic<std::int32_t> writeIndex_{0};
    alignas(64) std::atomic<std::int32_t> readIndex_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace kestro
