#pragma once

#include <cmath>
#include <cstdint>

namespace kestro {

// A stored choice value read as the nearest entry of a list of `count`:
// layouts and OSC can hold any double, and a value outside the list must
// not select nothing (which would leave old frames going out). NaN reads 0.
inline std::int32_t choiceIndex(double value, std::int32_t count) {
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(count - 1))
        return count - 1;
    return static_cast<std::int32_t>(std::nearbyint(value));
}

} // namespace kestro
