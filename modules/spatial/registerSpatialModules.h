#pragma once

namespace kestro {

// Binds the delay, panner and squeezer modules' makers to the built-in catalogue.
bool registerSpatialModules();

} // namespace kestro
