/*
 * Turns what a module missed while it was not processed into events it can catch up on. stop()
 * takes a snapshot of the open keys and forgets old pedal values, follow() overwrites one pedal
 * value per channel, and endInto() emits the difference and resets both, so the calls belong in
 * that order.
 */
#include "engine/module/UnheardNotes.h"

#include <algorithm>

namespace kestro {

namespace {
constexpr std::uint8_t kSustainPedal = 64;
}

void UnheardNotes::stop(const MIDINoteRoom* before, const MIDINoteRoom& held) {
    atStop_ = before ? *before : held;
    std::fill(std::begin(pedal_), std::end(pedal_), kNoPedal);
}

// The mask keeps a stored value at 127 or below, so it never equals kNoPedal (0xFF).
void UnheardNotes::follow(const std::vector<MIDIEvent>& events) {
    for (const MIDIEvent& e : events)
        if ((e.status & 0xF0) == 0xB0 && e.data1 == kSustainPedal)
            pedal_[e.status & 0x0F] = e.data2 & 0x7F;
}

void UnheardNotes::endInto(std::vector<MIDIEvent>& events, const MIDINoteRoom& now) {
    // A bit's index is channel * 128 + key: bit 188 becomes status 0x81, key 60.
    const MIDINoteRoom::Keys gone = atStop_.openKeys() & ~now.openKeys();
    std::size_t count = gone.count();
    for (const std::uint8_t value : pedal_)
        count += value != kNoPedal;
    // The room was reserved with the port; a flood keeps its own events.
    count = std::min(count, events.capacity() - events.size());
    if (count == 0)
        return;
    // Count is capped to the spare capacity, so this insert does not reallocate; when room is
    // short, pedal words are dropped before note-offs.
    events.insert(events.begin(), count, MIDIEvent{});
    std::size_t i = 0;
    for (std::size_t key = 0; i < count && key < gone.size(); ++key)
        if (gone.test(key))
            events[i++] = makeMIDIEvent(static_cast<std::uint8_t>(0x80 | key / 128),
                                        static_cast<std::uint8_t>(key % 128), 0, 0);
    // After the note-offs: a key let go under the pedal stays held by it.
    for (std::size_t channel = 0; i < count && channel < 16; ++channel)
        if (pedal_[channel] != kNoPedal)
            events[i++] = makeMIDIEvent(static_cast<std::uint8_t>(0xB0 | channel), kSustainPedal, pedal_[channel], 0);
    atStop_.clear();
    std::fill(std::begin(pedal_), std::end(pedal_), kNoPedal);
}

} // namespace kestro
