/*
 * Configures the single remapper base for the channel field, with 16 texts counting from 1.
 */
#include "modules/midi/MIDIChannelRemapper.h"

namespace kestro {

MIDIChannelRemapper::MIDIChannelRemapper()
    : MIDISingleRemapper({.typeId = "com.kestro.MidiChannelRemapper", .typeName = "Channel Remapper", .ports = {.midiIn = 1, .midiOut = 1}},
                         Field::Channel, numberedTexts("%d", 16, 1)) {}

} // namespace kestro
