#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace kestro {

struct DSPInfo;

// Small helpers the filter modules share for their inputs and settings.

// A port name stating a frequency range up to half the sample rate:
// stem + " [0, " + Nyquist in the default stream format + "]" ("22050" at
// 44100 Hz). GUI thread.
std::string frequencyInputName(const char* stem, const DSPInfo* info);

// A stored choice value read as the nearest entry of count choices: NaN is
// the first, values beyond either end the end entry. Any thread.
inline std::int32_t nearestChoice(double value, std::int32_t count) {
    if (!(value > 0.0))
        return 0;
    const double last = static_cast<double>(count - 1);
    return value >= last ? count - 1 : static_cast<std::int32_t>(std::lround(value));
}

// A stored setting held to its declared range [lo, hi] (loading, OSC and
// links do not clamp it); NaN reads as lo. Any thread.
inline double settingWithin(double value, double lo, double hi) {
    return value > lo ? (value < hi ? value : hi) : lo;
}

// As settingWithin for a finite setting; NaN and the infinities are left as
// they are, for the modules whose gains take the next target at once after
// one. A finite 1e308 would overflow their float gains or angles. Any thread.
inline double finiteSettingWithin(double value, double lo, double hi) {
    return std::isfinite(value) ? settingWithin(value, lo, hi) : value;
}

// True when every value is a finite number.
template <class... T>
bool allFinite(T... values) {
    return (std::isfinite(values) && ...);
}

} // namespace kestro
