#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kestro {

// A channel's overview for drawing: for every block of 32 frames its two
// extreme samples, in the order they occur, as signed bytes
// floor(127 x + 0.5) of x clamped to [-1, 1]. Frames after the last whole
// block are not represented.
struct PeaksModel {
    static constexpr std::uint32_t kFramesPerPeak = 32;

    std::uint64_t frameCount = 0;
    std::uint32_t framesPerPeak = kFramesPerPeak;
    std::int32_t remainderFrames = 0;  // frameCount - 32 x peakCount
    std::vector<std::int8_t> peaks;    // 2 x peakCount: one pair per block
    std::uint32_t peakCount = 0;

    // Sizes the model for frames frames; the pairs are zero until built.
    void size(std::uint64_t frames);
    // Whether the model is sized for frames frames.
    bool fits(std::uint64_t frames) const;
};

// The extremes of count samples in time order: (minimum, maximum) when the
// maximum comes later, otherwise (maximum, minimum); the first of equal
// extremes wins. Samples that are not numbers are passed over, and a
// stretch of nothing else gives (0, 0): no signal, not a full-scale swing
// that would read as clipping.
std::pair<double, double> extremesInTimeOrder(const double* samples, std::uint64_t count);

// Fills model from samples (frames of them); false, with nothing changed,
// when the model is not sized for that many frames. Any thread.
bool buildPeaksModel(PeaksModel& model, const double* samples, std::uint64_t frames);

} // namespace kestro
