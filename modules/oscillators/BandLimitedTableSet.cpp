#include "modules/oscillators/BandLimitedTableSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace kestro {

namespace {
namespace band_limited_sets {

constexpr double kTwoPi = 6.283185307179586;

std::mutex gMutex;
std::array<std::shared_ptr<const BandLimitedTableSet>, kHarmonicWaveCount> gSets;

// Adds m sin(theta + n h delta) to out[n] for every n, by rotation.
void addHarmonic(double* out, double m, double theta, std::int32_t h, std::int32_t length) {
    const double step = h * kTwoPi / length;
    const double cs = std::cos(step);
    const double sn = std::sin(step);
    double s = std::sin(theta);
    double c = std::cos(theta);
    for (std::int32_t n = 0; n < length; ++n) {
        out[n] += m * s;
        const double next = s * cs + c * sn;
        c = c * cs - s * sn;
        s = next;
    }
}

} // namespace band_limited_sets
} // namespace

BandLimitedTableSet::BandLimitedTableSet(const HarmonicSeries& series)
    : samples_(static_cast<std::size_t>(kTableCount) * kTableLength, 0.0) {
    const std::size_t count = series.amplitudes.size();
    for (std::int32_t i = 0; i < kTableCount; ++i) {
        double* t = samples_.data() + static_cast<std::size_t>(i) * kTableLength;
        if (i > 0)
            std::copy(t - kTableLength, t, t);
        const std::size_t k = static_cast<std::size_t>(i);
        if (k < count && series.amplitudes[k] != 0.0)
            band_limited_sets::addHarmonic(t, series.amplitudes[k], band_limited_sets::kTwoPi * series.phases[k], i + 1,
                                           kTableLength);
    }
}

std::shared_ptr<const BandLimitedTableSet> BandLimitedTableSet::shared(std::int32_t index) {
    std::lock_guard<std::mutex> lock(band_limited_sets::gMutex);
    if (!band_limited_sets::gSets[0]) {
        for (std::int32_t w = 0; w < kHarmonicWaveCount; ++w)
            band_limited_sets::gSets[static_cast<std::size_t>(w)] =
                std::make_shared<const BandLimitedTableSet>(makeHarmonicSeries(builtinHarmonicShape(w)));
    }
    return band_limited_sets::gSets[static_cast<std::size_t>(index)];
}

void BandLimitedTableSet::releaseShared() {
    std::lock_guard<std::mutex> lock(band_limited_sets::gMutex);
    for (auto& set : band_limited_sets::gSets)
        set.reset();
}

bool BandLimitedTableSet::sharedBuilt() {
    std::lock_guard<std::mutex> lock(band_limited_sets::gMutex);
    return band_limited_sets::gSets[0] != nullptr;
}

} // namespace kestro
