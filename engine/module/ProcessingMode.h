#pragma once

#include <cstdint>

namespace kestro {

// What a module does with its block; mirrored by its "Mode" parameter,
// whose choices are "Processing", "Mute" and "Bypass".
enum ProcessingMode : std::int32_t {
    ModeProcess = 0,
    ModeMute = 1,
    ModeBypass = 2,
};

} // namespace kestro
