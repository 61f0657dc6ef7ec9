/*
 * Configures the graph remapper base with its value texts, and uses maps to select control changes
 * as the events to remap.
 */
#include "modules/midi/MIDICCValueRemapper.h"

namespace kestro {

MIDICCValueRemapper::MIDICCValueRemapper()
    : MIDIGraphRemapper({.typeId = "com.kestro.MIDICCValueRemapper", .typeName = "CC Value Remapper",
                         .ports = {.midiIn = 1, .midiOut = 1}},
                        "Value %3d", false) {}

bool MIDICCValueRemapper::maps(const MIDIEvent& e) const { return kindOf(e) == 0xB0; }

} // namespace kestro
