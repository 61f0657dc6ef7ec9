#pragma once

namespace kestro {

// Binds the control modules (modulators, keys, XY pad, arpeggiator, key
// switch, matrix sequencer, raw MIDI, clock) to their catalogue classes.
// False when a class could not be bound.
bool registerControlModules();

} // namespace kestro
