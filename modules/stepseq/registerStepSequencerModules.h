#pragma once

namespace kestro {

// Binds the makers of the step sequencer family to their catalogue entries.
bool registerStepSequencerModules();

} // namespace kestro
