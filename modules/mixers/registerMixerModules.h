#pragma once

namespace kestro {

// Binds the mixers' makers to the built-in catalogue.
bool registerMixerModules();

} // namespace kestro
