#pragma once

namespace kestro {

// Binds the MIDI sequencing modules' makers to their catalogue class names;
// false when a name has no catalogue row or another maker.
bool registerMIDISequencingModules();

} // namespace kestro
