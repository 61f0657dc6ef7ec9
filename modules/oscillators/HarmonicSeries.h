#pragma once

#include <cstdint>
#include <vector>

namespace kestro {

// The description of one band-limited wave as a series of harmonics:
// harmonic r (every r, or odd r only) has amplitude
// (a0 + a1 r + a2 r^2 + a3 r^3) / (b0 + b1 r + b2 r^2 + b3 r^3) and phase
// phaseStart + phasePerHarmonic (r - 1) cycles.
struct HarmonicSeriesShape {
    std::int32_t harmonicCount = 0;
    std::int32_t harmonicStep = 1;  // 1 every harmonic, 2 odd ones only
    double phaseStart = 0.0;
    double phasePerHarmonic = 0.0;
    double a[4] = {};
    double b[4] = {};
    std::int32_t tableSetIndex = 0;
    const char* label = "";
};

// Amplitudes and phases (cycles, in [0, 1)) of harmonics 1 to harmonicCount:
// index i is harmonic i + 1; skipped harmonics have amplitude 0.
struct HarmonicSeries {
    std::vector<double> amplitudes;
    std::vector<double> phases;
};

// Any thread.
HarmonicSeries makeHarmonicSeries(const HarmonicSeriesShape& shape);

// The three built-in waves, by table-set index: square (1/r, odd r),
// sawtooth (1/(2r)), triangle (1/r^2, odd r, a quarter cycle ahead).
inline constexpr std::int32_t kHarmonicWaveCount = 3;
const HarmonicSeriesShape& builtinHarmonicShape(std::int32_t index);

} // namespace kestro
