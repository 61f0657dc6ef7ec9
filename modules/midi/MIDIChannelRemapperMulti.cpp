/*
 * Configures the multi remapper base for the channel field, passing the same 16 texts, counted
 * from 1, for both lists.
 */
#include "modules/midi/MIDIChannelRemapperMulti.h"

namespace kestro {

MIDIChannelRemapperMulti::MIDIChannelRemapperMulti()
    : MIDIMultiRemapper({.typeId = "com.kestro.MIDIChannelRemapperMulti", .typeName = "Multi Channel Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                        Field::Channel, {numberedTexts("Channel:%2d", 16, 1), numberedTexts("Channel:%2d", 16, 1), "MIDIChannels"}, false) {}

} // namespace kestro
