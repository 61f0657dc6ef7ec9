/*
 * Sets up a MIDI input module whose controller parameters start at id 0.
 */
#include "modules/midiconv/MIDICCToParams.h"

namespace kestro {

MIDICCToParams::MIDICCToParams(bool passthrough)
    : MIDIParamsModule({.typeId = "com.kestro.MIDICCToParams", .typeName = "CC To Params", .ports = {.midiIn = 1}},
                       passthrough) {
    createCCParameters(0);
}

} // namespace kestro
