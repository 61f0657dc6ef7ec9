#pragma once

#include <string>

namespace kestro {

// The display the environment names: DISPLAY, else WAYLAND_DISPLAY; empty
// when neither is set (or both are empty).
std::string namedDisplay();

} // namespace kestro
