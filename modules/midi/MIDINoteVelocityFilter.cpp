/*
 * Sets up a range filter that tests the velocity of note messages.
 */
#include "modules/midi/MIDINoteVelocityFilter.h"

namespace kestro {

MIDINoteVelocityFilter::MIDINoteVelocityFilter()
    : MIDIRangeFilter({.typeId = "com.kestro.MIDINoteVelocityFilter", .typeName = "Note Velocity Filter", .ports = {.midiIn = 1, .midiOut = 2},
                       .outputNames = kFilterOutputNames},
                      127, true, false) {}

std::int32_t MIDINoteVelocityFilter::testedValue(const MIDIEvent& e) const {
    // -1 is no possible velocity, so it marks events that are not notes.
    return isNote(e) ? e.data2 & 0x7F : -1;
}

} // namespace kestro
