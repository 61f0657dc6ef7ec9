/*
 * Supplies the range filter base with the pressure of each polyphonic aftertouch event.
 */
#include "modules/midi/MIDIAftertouchPressureFilter.h"

namespace kestro {

MIDIAftertouchPressureFilter::MIDIAftertouchPressureFilter()
    : MIDIRangeFilter({.typeId = "com.kestro.MIDIAftertouchPressureFilter", .typeName = "Aftertouch Pressure Filter", .ports = {.midiIn = 1, .midiOut = 2},
                       .outputNames = kFilterOutputNames},
                      127, true, false) {}

std::int32_t MIDIAftertouchPressureFilter::testedValue(const MIDIEvent& e) const {
    // Other events give -1, which the mask keeps distinct from every real pressure.
    return kindOf(e) == 0xA0 ? e.data2 & 0x7F : -1;
}

} // namespace kestro
