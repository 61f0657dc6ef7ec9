/*
 * Evaluates a ratio of two cubics in the harmonic number to fill amplitude and phase lists, and
 * holds constant descriptions that can be passed in. No mutable state is shared, so a result
 * depends on the argument alone.
 */
#include "modules/oscillators/HarmonicSeries.h"

#include <cmath>

namespace kestro {

namespace {
namespace harmonic_series {

constexpr HarmonicSeriesShape kBuiltin[kHarmonicWaveCount] = {
    {.harmonicCount = 401, .harmonicStep = 2, .a = {1, 0, 0, 0}, .b = {0, 1, 0, 0}, .tableSetIndex = 0,
     .label = "square"},
    {.harmonicCount = 401, .harmonicStep = 1, .a = {1, 0, 0, 0}, .b = {0, 2, 0, 0}, .tableSetIndex = 1,
     .label = "sawtooth"},
    {.harmonicCount = 401, .harmonicStep = 2, .phaseStart = 0.25, .a = {1, 0, 0, 0}, .b = {0, 0, 1, 0},
     .tableSetIndex = 2, .label = "triangle"},
};

} // namespace harmonic_series
} // namespace

// The index is not checked: it must lie in 0 to kHarmonicWaveCount - 1.
const HarmonicSeriesShape& builtinHarmonicShape(std::int32_t index) { return harmonic_series::kBuiltin[index]; }

HarmonicSeries makeHarmonicSeries(const HarmonicSeriesShape& shape) {
    const std::size_t count = shape.harmonicCount > 0 ? static_cast<std::size_t>(shape.harmonicCount) : 0;
    HarmonicSeries s{std::vector<double>(count, 0.0), std::vector<double>(count, 0.0)};
    for (std::size_t i = 0; i < count; ++i) {
        const double x = shape.phaseStart + shape.phasePerHarmonic * static_cast<double>(i);
        // Subtracting the floor wraps negative phases too: -0.25 becomes 0.75.
        s.phases[i] = x - std::floor(x);
    }
    // A step of 0 would never end the loop below, and a negative one would lead to indices below
    // 0.
    const std::int32_t step = shape.harmonicStep > 0 ? shape.harmonicStep : 1;
    for (std::int32_t r = 1; r <= shape.harmonicCount; r += step) {
        const double r1 = r;
        const double r2 = static_cast<double>(r * r);
        const double r3 = static_cast<double>(r * r * r);
        const double num = shape.a[0] + shape.a[1] * r1 + shape.a[2] * r2 + shape.a[3] * r3;
        const double den = shape.b[0] + shape.b[1] * r1 + shape.b[2] * r2 + shape.b[3] * r3;
        // For the sawtooth, r = 3 gives 1 / (2 * 3) = 1/6, stored at index 2.
        s.amplitudes[static_cast<std::size_t>(r - 1)] = num / den;
    }
    return s;
}

} // namespace kestro
