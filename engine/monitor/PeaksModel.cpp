/*
 * Reduces a channel to one pair of signed bytes per 32 frames. A model is sized first and filled
 * afterwards; filling checks the size, scans each block for its extremes and quantises them in the
 * order they occur.
 */
#include "engine/monitor/PeaksModel.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace peaks_model {

// Results stay within -127 .. 127: 0.5 gives floor(64.0) = 64, and -1 gives floor(-126.5) = -127.
// NaN must be kept out beforehand, as clamp lets it through.
std::int8_t quantise(double sample) {
    const float v = std::clamp(static_cast<float>(sample), -1.0f, 1.0f);
    return static_cast<std::int8_t>(std::floor(v * 127.0f + 0.5f));
}

} // namespace peaks_model
} // namespace

void PeaksModel::size(std::uint64_t frames) {
    frameCount = frames;
    framesPerPeak = kFramesPerPeak;
    peakCount = static_cast<std::uint32_t>(frames / kFramesPerPeak);
    remainderFrames = static_cast<std::int32_t>(frames - std::uint64_t{kFramesPerPeak} * peakCount);
    peaks.assign(2 * static_cast<std::size_t>(peakCount), 0);
}

// Comparing the remainder too catches small changes: 100 frames make 3 blocks and 4 left over,
// while 99 leave 3 and do not fit.
bool PeaksModel::fits(std::uint64_t frames) const {
    return peakCount == frames / kFramesPerPeak &&
           remainderFrames == static_cast<std::int32_t>(frames - std::uint64_t{kFramesPerPeak} * peakCount);
}

std::pair<double, double> extremesInTimeOrder(const double* samples, std::uint64_t count) {
    double low = 9999.0, high = -9999.0;
    std::uint64_t lowAt = 0, highAt = 0;
    bool any = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double v = samples[i];
        if (std::isnan(v))
            continue;
        any = true;
        if (v < low) {
            low = v;
            lowAt = i;
        }
        if (v > high) {
            high = v;
            highAt = i;
        }
    }
    if (!any)
        return {0.0, 0.0};
    // For 0.2, -0.5, 0.7 the low is at 1 and the high at 2, giving (-0.5, 0.7).
    return highAt > lowAt ? std::pair{low, high} : std::pair{high, low};
}

bool buildPeaksModel(PeaksModel& model, const double* samples, std::uint64_t frames) {
    if (!model.fits(frames))
        return false;
    for (std::uint32_t k = 0; k < model.peakCount; ++k) {
        const auto [first, second] =
            extremesInTimeOrder(samples + static_cast<std::size_t>(k) * PeaksModel::kFramesPerPeak,
                                PeaksModel::kFramesPerPeak);
        model.peaks[2 * static_cast<std::size_t>(k)] = peaks_model::quantise(first);
        model.peaks[2 * static_cast<std::size_t>(k) + 1] = peaks_model::quantise(second);
    }
    return true;
}

} // namespace kestro
