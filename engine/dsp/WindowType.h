#pragma once

#include <cstdint>

namespace kestro {

// Index of the analysis windows of a DSP context, in the order of the
// spectral modules' "Window Type" choices.
enum WindowType : std::int32_t {
    RectangularWindow = 0,
    BartlettWindow = 1, // triangular
    HammingWindow = 2,
    HanningWindow = 3,
    BlackmanWindow = 4,
};

inline constexpr int kWindowTypeCount = 5;

} // namespace kestro
