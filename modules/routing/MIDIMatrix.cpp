/*
 * Fixes MIDIMatrix2 at size 8 under its own type identifier, adding no behaviour.
 */
#include "modules/routing/MIDIMatrix.h"

namespace kestro {

MIDIMatrix::MIDIMatrix()
    : MIDIMatrix2({.typeId = "com.kestro.MIDIMatrix", .typeName = "MIDI Matrix", .ports = {.midiIn = 8, .midiOut = 8}},
                  8) {}

} // namespace kestro
