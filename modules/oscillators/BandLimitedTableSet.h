#pragma once

#include "modules/oscillators/HarmonicSeries.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

// 400 additive tables of 4096 samples of one band-limited wave: table k is
// the sum of its harmonics 1 to k + 1 (not normalised). Three sets are
// shared by every oscillator in the process (square, sawtooth, triangle,
// about 13 MB each).
class BandLimitedTableSet {
public:
    static constexpr std::int32_t kTableCount = 400;
    static constexpr std::int32_t kTableLength = 4096;

    // Any thread: the sums of the series' harmonics, each sine advanced by
    // rotating a sine/cosine pair rather than by calling sin per sample.
    explicit BandLimitedTableSet(const HarmonicSeries& series);

    std::int32_t tableCount() const { return kTableCount; }
    std::int32_t tableLength() const { return kTableLength; }
    const double* table(std::int32_t k) const { return samples_.get() + static_cast<std::size_t>(k) * kTableLength; }

    // The shared set of a built-in wave (HarmonicSeries.h), built with the
    // other two on first use. Never on the render thread: the first call
    // builds for a while. Holders keep a set alive past releaseShared().
    static std::shared_ptr<const BandLimitedTableSet> shared(std::int32_t index);
    // Application shutdown: drops the shared sets, so that the next shared()
    // builds them again.
    static void releaseShared();
    static bool sharedBuilt();

private:
    std::unique_ptr<double[]> samples_;
};

} // namespace kestro
