#pragma once

namespace kestro {

// Binds the audio-file granulator's maker to the built-in catalogue.
bool registerGranulatorModules();

} // namespace kestro
