#pragma once

#include <cstdint>

namespace kestro {

// Band-limited impulses of 16 taps at 128 fractional positions, taken as
// the differences of a band-limited step of 2048 points (odd harmonics 1 to
// 127, slightly tapered) sampled every 128 points. Every row sums to 1; the
// step's edge falls between taps 7 and 8, (p + 1)/128 of a sample after
// tap 7 in row p.
class BlitImpulseTable {
public:
    static constexpr std::int32_t kRows = 128;
    static constexpr std::int32_t kTaps = 16;

    // The process-wide table, built by the first call (a module's
    // constructor, never the render thread) and never freed.
    static const BlitImpulseTable& instance();

    const double* row(std::int32_t p) const { return taps_[p]; }

private:
    BlitImpulseTable();

    double taps_[kRows][kTaps];
};

} // namespace kestro
