/*
 * Appends the events of its MIDI input to its output, or, as a terminal without outputs, drops
 * them and reports through hasSomethingToPull whether the input is cabled.
 */
#include "modules/routing/MIDIDummy.h"

namespace kestro {

MIDIDummy::MIDIDummy(bool terminal)
    : TerminalDummy({.typeId = terminal ? "com.kestro.MIDIDummyTerminal" : "com.kestro.MIDIDummy",
                     .typeName = "MIDI Dummy", .ports = {.midiIn = 1, .midiOut = terminal ? 0u : 1u},
                     .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2},
                    terminal) {}

void MIDIDummy::process() {
    if (midiOutCount > 0)
        midiOut[0].insert(midiOut[0].end(), midiIn[0].begin(), midiIn[0].end());
}

bool MIDIDummy::hasSomethingToPull() { return !inputs.empty() && inputs[0].connectionCount > 0; }

} // namespace kestro
