/*
 * Supplies the range filter base with the pressure of each channel pressure message.
 */
#include "modules/midi/MIDIChannelPressurePressureFilter.h"

namespace kestro {

MIDIChannelPressurePressureFilter::MIDIChannelPressurePressureFilter()
    : MIDIRangeFilter({.typeId = "com.kestro.MIDIChannelPressurePressureFilter", .typeName = "Channel Pressure Pressure Filter", .ports = {.midiIn = 1, .midiOut = 2},
                       .outputNames = kFilterOutputNames},
                      127, true, false) {}

std::int32_t MIDIChannelPressurePressureFilter::testedValue(const MIDIEvent& e) const {
    // This message has one data byte, so the pressure is in data1; other kinds give -1.
    return kindOf(e) == 0xD0 ? e.data1 & 0x7F : -1;
}

} // namespace kestro
