#pragma once

#include <cstddef>

namespace kestro {

inline constexpr int kControllerCount = 128;
inline constexpr std::size_t kControllerNameSize = 80;

// The fixed names of the 128 MIDI controller numbers, each in an 80-byte
// slot, as the CC modules show them in switch, choice and port names.
// Constant: any thread reads it.
extern const char controllerNames[kControllerCount][kControllerNameSize];

} // namespace kestro
