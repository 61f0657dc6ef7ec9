#pragma once

namespace kestro {

// Binds the oscillator family's catalogue classes to their makers.
// Idempotent; false when a class name is missing from the catalogue.
bool registerOscillatorModules();

} // namespace kestro
