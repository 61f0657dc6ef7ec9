#pragma once

#include "modules/routing/InterpolationMode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestro::buffer_read {

// A buffer of N usable samples followed by 7 guard samples, read at
// 0 <= position < N: the mode's reach first, then the taps around the
// truncated position; "Rounding" takes the nearest sample (halves up).
inline double read(const double* s, std::int32_t mode, double position) {
    if (mode == Rounding)
        return s[static_cast<std::size_t>(std::floor(position + 0.5))];
    const double p = std::max(position, interpolation::reach(mode));
    const auto n = static_cast<std::int64_t>(p);
    const double x = p - static_cast<double>(n);
    return interpolation::read(mode, x, [&](std::int32_t j) { return s[n + j]; });
}

// A gate or trigger sample counts when it is exactly 1, or not a number.
inline bool gate(double v) { return v == 1.0 || v != v; }

} // namespace kestro::buffer_read
