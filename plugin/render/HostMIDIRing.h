#pragma once

#include "plugin/render/HostMIDIRecord.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestro {

// The lock-free queue between the host's MIDI delivery thread and the
// render thread: 1024 slots, one of which always stays free, so at most
// 1023 records wait. One producer (push) and one consumer (drainInto); the
// producer alone writes the write count, the consumer alone the read count.
// Both counts run freely (a slot is the count modulo 1024), so a count
// seen earlier can be told from one seen later. A record is stored whole
// before the new write count is published, and copied out before the new
// read count is published (release stores, acquire loads).
class HostMIDIRing {
public:
    static constexpr std::uint32_t kSlots = 1024;

    HostMIDIRing() = default;
    HostMIDIRing(const HostMIDIRing&) = delete;
    HostMIDIRing& operator=(const HostMIDIRing&) = delete;

    // Producer thread. False when the ring is full: the record is dropped and
    // the error line "MIDI QUEUE ERROR" written.
    bool push(const HostMIDIRecord& record);
    // Consumer thread. Drops what a clear request asked for, then appends
    // every waiting record, in arrival order, to out and answers how many;
    // out grows only beyond its capacity.
    std::size_t drainInto(HostMIDIList& out);
    // Any one thread besides the two, while both may run (host reset): the
    // records pushed before this call are dropped by the consumer at its
    // next drain, except those that end a note; those pushed after it stay.
    void requestClear();
    // Empties the ring and forgets a clear request. Only while neither side
    // runs (initialisation).
    void clear();
    // Records waiting; exact only on the consumer thread while the producer
    // is idle.
    std::size_t size() const;

private:
    std::array<HostMIDIRecord, kSlots> slots_{};
    std::atomic<std::uint32_t> read_{0};
    std::atomic<std::uint32_t> write_{0};
    // The write count a clear request saw, published by the flag.
    std::atomic<std::uint32_t> clearTo_{0};
    std::atomic<bool> clearAsked_{false};
};

} // namespace kestro
