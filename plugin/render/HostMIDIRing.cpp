#include "plugin/render/HostMIDIRing.h"

#include "platform/log/TraceLog.h"

namespace kestro {

bool HostMIDIRing::push(const HostMIDIRecord& record) {
    const std::uint32_t write = write_.load(std::memory_order_relaxed);
    if (write - read_.load(std::memory_order_acquire) >= kSlots - 1) {
        TraceLog::error("MIDI QUEUE ERROR");
        return false;
    }
    slots_[write % kSlots] = record;
    write_.store(write + 1, std::memory_order_release);
    return true;
}

std::size_t HostMIDIRing::drainInto(HostMIDIList& out) {
    std::uint32_t read = read_.load(std::memory_order_relaxed);
    std::size_t moved = 0;
    if (clearAsked_.exchange(false, std::memory_order_acquire)) {
        // A drain that overlapped the request may have taken the records
        // already: the read count only ever moves forward.
        const std::uint32_t to = clearTo_.load(std::memory_order_relaxed);
        // The end of a note the layout already heard start must not go with
        // the rest, or the note sounds on for good.
        for (; static_cast<std::int32_t>(to - read) > 0; ++read)
            if (const HostMIDIRecord& record = slots_[read % kSlots]; endsANote(record)) {
                out.push_back(record);
                ++moved;
            }
        read_.store(read, std::memory_order_release);
    }
    const std::uint32_t write = write_.load(std::memory_order_acquire);
    while (read != write) {
        out.push_back(slots_[read % kSlots]);
        ++read;
        // Published slot by slot, so the producer gets room back at once.
        read_.store(read, std::memory_order_release);
        ++moved;
    }
    return moved;
}

void HostMIDIRing::requestClear() {
    clearTo_.store(write_.load(std::memory_order_acquire), std::memory_order_relaxed);
    clearAsked_.store(true, std::memory_order_release);
}

void HostMIDIRing::clear() {
    clearAsked_.store(false, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_relaxed);
}

std::size_t HostMIDIRing::size() const {
    const std::uint32_t read = read_.load(std::memory_order_acquire);
    const std::uint32_t write = write_.load(std::memory_order_acquire);
    return write - read;
}

} // namespace kestro
