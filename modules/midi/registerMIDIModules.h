#pragma once

namespace kestro {

// Binds the makers of the MIDI filter and remapper modules to their
// catalogue class names; false when a name is not in the catalogue.
bool registerMIDIModules();

} // namespace kestro
