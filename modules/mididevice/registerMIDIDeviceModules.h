#pragma once

namespace kestro {

// Binds the MIDI device factory's maker to MIDIDevice. True once bound.
bool registerMIDIDeviceModules();

} // namespace kestro
