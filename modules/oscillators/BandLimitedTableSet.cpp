#include "modules/oscillators/BandLimitedTableSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace kestro {

namespace {
namespace band_limited_sets {

constexpr double kTwoPi = 6.283185307179586;
// Harmonics whose tables one pass over the samples writes.
constexpr std::int32_t kPerPass = 4;

std::mutex gMutex;
std::array<std::shared_ptr<const BandLimitedTableSet>, kHarmonicWaveCount> gSets;

struct Harmonic {
    double* table;
    double amplitude;
    double theta;
    std::int32_t h;
};

// Writes each harmonic's table as the one before it plus
// amplitude sin(theta + n h delta), every sine advanced by rotating a
// sine/cosine pair. G rotations side by side keep the processor busy where
// one would wait on its own last step, and the tables are written once
// each, read back from the cache for the next: what copying the table
// before and adding the harmonic to it gives, bit for bit.
template <std::int32_t G>
void addHarmonics(const double* before, const Harmonic* harmonics, std::int32_t length) {
    double* out[G];
    double m[G], cs[G], sn[G], s[G], c[G];
    for (std::int32_t k = 0; k < G; ++k) {
        const Harmonic& harmonic = harmonics[k];
        const double step = harmonic.h * kTwoPi / length;
        out[k] = harmonic.table;
        m[k] = harmonic.amplitude;
        cs[k] = std::cos(step);
        sn[k] = std::sin(step);
        s[k] = std::sin(harmonic.theta);
        c[k] = std::cos(harmonic.theta);
    }
    for (std::int32_t n = 0; n < length; ++n) {
        double v = before[n];
        for (std::int32_t k = 0; k < G; ++k) {
            v += m[k] * s[k];
            out[k][n] = v;
            const double next = s[k] * cs[k] + c[k] * sn[k];
            c[k] = c[k] * cs[k] - s[k] * sn[k];
            s[k] = next;
        }
    }
}

void addHarmonics(const double* before, const Harmonic* harmonics, std::int32_t count, std::int32_t length) {
    switch (count) {
    case 1: addHarmonics<1>(before, harmonics, length); break;
    case 2: addHarmonics<2>(before, harmonics, length); break;
    case 3: addHarmonics<3>(before, harmonics, length); break;
    default: addHarmonics<kPerPass>(before, harmonics, length); break;
    }
}

} // namespace band_limited_sets
} // namespace

// Every sample is written below, so the storage starts uninitialised: the
// pages are touched once, by the tables themselves.
BandLimitedTableSet::BandLimitedTableSet(const HarmonicSeries& series)
    : samples_(new double[static_cast<std::size_t>(kTableCount) * kTableLength]) {
    using band_limited_sets::Harmonic;
    const std::vector<double> zeros(kTableLength, 0.0);
    auto tableAt = [this](std::int32_t i) { return samples_.get() + static_cast<std::size_t>(i) * kTableLength; };
    auto active = [&series](std::int32_t i) {
        const std::size_t k = static_cast<std::size_t>(i);
        return k < series.amplitudes.size() && series.amplitudes[k] != 0.0;
    };
    // A table without a harmonic of its own is the one before it again.
    auto copyBefore = [&](std::int32_t i) {
        const double* before = i > 0 ? tableAt(i - 1) : zeros.data();
        std::copy(before, before + kTableLength, tableAt(i));
    };
    std::int32_t i = 0;
    while (i < kTableCount) {
        // The next few harmonics of the series and the tables between them.
        const std::int32_t first = i;
        Harmonic pass[band_limited_sets::kPerPass];
        std::int32_t count = 0;
        for (; i < kTableCount && count < band_limited_sets::kPerPass; ++i)
            if (active(i)) {
                const std::size_t k = static_cast<std::size_t>(i);
                pass[count++] = {tableAt(i), series.amplitudes[k], band_limited_sets::kTwoPi * series.phases[k], i + 1};
            }
        if (count > 0)
            band_limited_sets::addHarmonics(first > 0 ? tableAt(first - 1) : zeros.data(), pass, count, kTableLength);
        for (std::int32_t j = first; j < i; ++j)
            if (!active(j))
                copyBefore(j);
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
