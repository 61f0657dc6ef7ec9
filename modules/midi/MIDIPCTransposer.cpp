/*
 * Configures the shared transposer for status 0xC0 with a single data byte, so it declares one
 * offset and one wrap parameter and leaves data byte 2 alone.
 */
#include "modules/midi/MIDIPCTransposer.h"

namespace kestro {

MIDIPCTransposer::MIDIPCTransposer()
    : MIDITransposer({.typeId = "com.kestro.MIDIPCTransposer", .typeName = "PC Transposer",
                      .ports = {.midiIn = 1, .midiOut = 1}},
                     0xC0, 1, Source::Parameters) {}

} // namespace kestro
