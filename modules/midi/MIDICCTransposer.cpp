/*
 * Configures the transposer base for status 0xB0, with both data bytes shifted by parameters.
 */
#include "modules/midi/MIDICCTransposer.h"

namespace kestro {

MIDICCTransposer::MIDICCTransposer()
    : MIDITransposer({.typeId = "com.kestro.MIDICCTransposer", .typeName = "CC Transposer",
                      .ports = {.midiIn = 1, .midiOut = 1}},
                     0xB0, 2, Source::Parameters) {}

} // namespace kestro
