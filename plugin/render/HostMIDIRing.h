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
// producer alone writes the write index, the consumer alone the read index.
// A record is stored whole before the new write index is published, and
// copied out before the new read index is published (release stores,
// acquire loads).
class HostMIDIRing {
public:
    static constexpr std::uint32_t kSlots = 1024;

    HostMIDIRing() = default;
    HostMIDIRing(const HostMIDIRing&) = delete;
    HostMIDIRing& operator=(const HostMIDIRing&) = delete;

    // Producer thread. False when the ring is full: the record is dropped and
    // the error line "MIDI QUEUE ERROR" written.
    bool push(const HostMIDIRecord& record);
    // Consumer thread. Appends every waiting record, in arrival order, to
    // out and answers how many; out grows only beyond its capacity.
    std::size_t drainInto(HostMIDIList& out);
    // Empties the ring. Only while neither side runs (host reset or
    // initialisation).
    void clear();
    // Records waiting; exact only on the consumer thread while the producer
    // is idle.
    std::size_t size() const;

private:
    std::array<HostMIDIRecord, kSlots> slots_{};
    std::atomic<std::uint32_t> read_{0};
    std::atomic<std::uint32_t> write_{0};
};

} // namespace kestro
