#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestro::values {

// Conversions of a sample or parameter value to a whole number that stay
// defined for every input: NaN reads 0, values beyond the type's range
// take its nearest end, the rest truncates toward zero. Any thread.
inline std::int32_t saturatedInt32(double x) {
    if (std::isnan(x))
        return 0;
    if (x <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    if (x >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(x);
}

inline std::int64_t saturatedInt64(double x) {
    if (std::isnan(x))
        return 0;
    if (x <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    if (x >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(x);
}

// |x| truncated, as a count of samples: NaN reads 0.
inline std::int64_t saturatedMagnitude(double x) { return saturatedInt64(std::fabs(x)); }

// A stored choice index read as the nearest entry of 0 .. last.
inline std::int32_t nearestChoice(double x, std::int32_t last) {
    if (std::isnan(x) || x <= 0.0)
        return 0;
    if (x >= last)
        return last;
    return static_cast<std::int32_t>(std::lround(x));
}

} // namespace kestro::values
