/*
 * Builds the shared list of silencing events once, with a nested loop over channels and
 * controllers.
 */
#include "engine/midi/AllNotesOffEvents.h"

#include <cstdint>

namespace kestro {

namespace {
namespace all_notes_off {

std::vector<MIDIEvent> make() {
    std::vector<MIDIEvent> events;
    events.reserve(32);
    for (int channel = 0; channel < 16; ++channel) {
        for (std::uint8_t controller : {std::uint8_t{123}, std::uint8_t{120}}) {
            MIDIEvent event;
            // The low four bits carry the channel: 0 gives 0xB0 and 15 gives 0xBF, still a control
            // change.
            event.status = static_cast<std::uint8_t>(0xB0 + channel);
            event.data1 = controller;
            event.data2 = 0;
            events.push_back(event);
        }
    }
    return events;
}

} // namespace all_notes_off
} // namespace

const std::vector<MIDIEvent> allNotesOffEvents = all_notes_off::make();

} // namespace kestro
