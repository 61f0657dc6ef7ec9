#pragma once

#include <cmath>
#include <cstdint>

namespace kestro {

// Conversions of doubles to integers with a defined result for every input,
// where a plain cast would be undefined: the fraction is dropped (toward
// zero), values beyond the integer's range give its nearest limit, and NaN
// gives 0. Any thread; no allocation.

inline std::int32_t saturatedInt32(double x) {
    if (std::isnan(x))
        return 0;
    if (x <= -2147483648.0)
        return INT32_MIN;
    if (x >= 2147483647.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(x);
}

inline std::int64_t saturatedInt64(double x) {
    if (std::isnan(x))
        return 0;
    // 2^63 is the first double above INT64_MAX.
    if (x <= -9223372036854775808.0)
        return INT64_MIN;
    if (x >= 9223372036854775808.0)
        return INT64_MAX;
    return static_cast<std::int64_t>(x);
}

} // namespace kestro
