#include "plugin/render/HostMIDIRing.h"

#include "platform/log/TraceLog.h"

namespace kestro {

bool HostMIDIRing::push(const HostMIDIRecord& record) {
    const std::uint32_t write = write_.load(std::memory_order_relaxed);
    const std::uint32_t next = (write + 1) % kSlots;
    if (next == read_.load(std::memory_order_acquire)) {
        TraceLog::error("MIDI QUEUE ERROR");
        return false;
    }
    slots_[write] = record;
    write_.store(next, std::memory_order_release);
    return true;
}

std::size_t HostMIDIRing::drainInto(HostMIDIList& out) {
    std::uint32_t read = read_.load(std::memory_order_relaxed);
    const std::uint32_t write = write_.load(std::memory_order_acquire);
    std::size_t moved = 0;
    while (read != write) {
        out.push_back(slots_[read]);
        read = (read + 1) % kSlots;
        // Published slot by slot, so the producer gets room back at once.
        read_.store(read, std::memory_order_release);
        ++moved;
    }
    return moved;
}

void HostMIDIRing::clear() {
    read_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_relaxed);
}

std::size_t HostMIDIRing::size() const {
    const std::uint32_t read = read_.load(std::memory_order_acquire);
    const std::uint32_t write = write_.load(std::memory_order_acquire);
    return (write + kSlots - read) % kSlots;
}

} // namespace kestro
