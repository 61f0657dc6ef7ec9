/*
 * Configures the transposer base for status 0xA0, with both data bytes shifted by amounts taken
 * from parameters.
 */
#include "modules/midi/MIDIAftertouchTransposer.h"

namespace kestro {

MIDIAftertouchTransposer::MIDIAftertouchTransposer()
    : MIDITransposer({.typeId = "com.kestro.MIDIAftertouchTransposer", .typeName = "Aftertouch Transposer",
                      .ports = {.midiIn = 1, .midiOut = 1}},
                     0xA0, 2, Source::Parameters) {}

} // namespace kestro
