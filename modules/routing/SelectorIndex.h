#pragma once

#include <cmath>
#include <cstdint>

namespace kestro::selector_index {

inline constexpr double kHalfPi = 1.5707963267948966;

// Cuts a 1-based index value into k (truncated toward zero) and the
// fraction f = v - k. False, selecting nothing, for NaN and values outside
// the 32-bit integer range.
inline bool decompose(double v, std::int32_t& k, double& f) {
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    k = static_cast<std::int32_t>(v);
    f = v - k;
    return true;
}

// An event offset used to read the index: held inside the block.
inline std::int32_t readOffset(std::int32_t offset, std::int32_t blockSize) {
    return offset < 0 ? 0 : offset >= blockSize ? blockSize - 1 : offset;
}

} // namespace kestro::selector_index
