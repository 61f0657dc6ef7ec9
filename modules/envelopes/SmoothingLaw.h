#pragma once

#include <cmath>

namespace kestro {

// The one-pole law of the follower and the smoothers: the distance to the
// target shrinks to 1 % (-40 dB) in the given time. Times are taken by
// magnitude: a negative time would make k above 1 and the state grow
// without bound.
namespace smoothing {

inline constexpr double kLnOnePercent = -4.605170185988091;
inline constexpr double kDenormalGuard = 1e-10;

// k for a time in samples; 0 (no smoothing) for a time of 0.
inline double coefficientForSamples(double samples) {
    const double t = std::fabs(samples);
    return t > 0.0 ? std::exp(kLnOnePercent / t) : 0.0;
}

// k for a time in milliseconds at samplesPerMs.
inline double coefficientForMs(double ms, double samplesPerMs) {
    return coefficientForSamples(samplesPerMs * ms);
}

// Also 0 for a state that is not finite: one NaN or infinite input sample
// would otherwise stay in the recursion for good.
inline double guard(double y) { return std::isfinite(y) && std::fabs(y) >= kDenormalGuard ? y : 0.0; }

} // namespace smoothing
} // namespace kestro
