/*
 * Turns a pitch bend message into one number and lets the base class compare it with the range set
 * by the two sliders.
 */
#include "modules/midi/MIDIPitchbendValueFilter.h"

namespace kestro {

// 16383 is the largest 14-bit value. Without the extra switch, events of other kinds are rejected.
MIDIPitchbendValueFilter::MIDIPitchbendValueFilter()
    : MIDIRangeFilter({.typeId = "com.kestro.MIDIPitchbendValueFilter", .typeName = "Pitchbend Value Filter", .ports = {.midiIn = 1, .midiOut = 2},
                       .outputNames = kFilterOutputNames},
                      16383, true, false) {}

// Data byte 2 holds the upper seven bits: bytes 0 and 64 give 64 * 128 = 8192, the centre
// position.
std::int32_t MIDIPitchbendValueFilter::testedValue(const MIDIEvent& e) const {
    return kindOf(e) == 0xE0 ? (e.data2 << 7) | e.data1 : -1;
}

} // namespace kestro
