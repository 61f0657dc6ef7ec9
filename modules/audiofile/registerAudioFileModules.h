#pragma once

namespace kestro {

// Binds the audio file family to the built-in catalogue; true when every
// binding took.
bool registerAudioFileModules();

} // namespace kestro
