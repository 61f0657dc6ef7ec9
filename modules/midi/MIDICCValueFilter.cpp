/*
 * Supplies the range filter base with the value of each control change.
 */
#include "modules/midi/MIDICCValueFilter.h"

namespace kestro {

MIDICCValueFilter::MIDICCValueFilter()
    : MIDIRangeFilter({.typeId = "com.kestro.MIDICCValueFilter", .typeName = "CC Value Filter", .ports = {.midiIn = 1, .midiOut = 2},
                       .outputNames = kFilterOutputNames},
                      127, true, false) {}

std::int32_t MIDICCValueFilter::testedValue(const MIDIEvent& e) const {
    // Other events give -1, which no masked value can equal.
    return kindOf(e) == 0xB0 ? e.data2 & 0x7F : -1;
}

} // namespace kestro
