#pragma once

namespace kestro {

// Binds the MIDI conversion modules (values to MIDI and back, note voices,
// transposers, watchers) to their catalogue classes. False when a binding
// was refused.
bool registerMidiconvModules();

} // namespace kestro
