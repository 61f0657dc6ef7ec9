/*
 * Configures the multi remapper base for channel pressure, with two identical lists of 16 texts
 * that count from 1 while the values count from 0.
 */
#include "modules/midi/MIDIChannelPressureRemapperMulti.h"

namespace kestro {

MIDIChannelPressureRemapperMulti::MIDIChannelPressureRemapperMulti()
    : MIDIMultiRemapper({.typeId = "com.kestro.MIDIChannelPressureRemapperMulti", .typeName = "Multi Channel Pressure Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                        Field::ChannelPressure, {numberedTexts("Channel Pressure:%2d", 16, 1), numberedTexts("Channel Pressure:%2d", 16, 1), "MIDIChannelPressures"}, false) {}

} // namespace kestro
