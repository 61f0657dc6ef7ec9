/*
 * Tests the reduction of samples to peaks. A model is first sized for a frame count, then
 * buildPeaksModel fills one pair of signed 8-bit values for each whole block of 32 frames. The
 * pair holds the block's minimum and maximum in the order in which they occur. Frames behind the
 * last whole block are only counted as a remainder. The expected values follow from clamping to
 * -1..1, multiplying by 127 and rounding halves upwards.
 */
#include "engine/monitor/PeaksModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kestro {
namespace peaks_model_test {

TEST(PeaksModelTest, SizesByWholeBlocksOf32) {
    struct Case {
        std::uint64_t frames;
        std::uint32_t pairs;
        std::int32_t remainder;
    };
    // The rows cover no frames, one short of a block, exactly one block and uneven lengths: 44100
    // = 1378 * 32 + 4.
    for (const Case c : {Case{0, 0, 0}, Case{31, 0, 31}, Case{32, 1, 0}, Case{100, 3, 4}, Case{44100, 1378, 4}}) {
        PeaksModel model;
        model.size(c.frames);
        EXPECT_EQ(model.peakCount, c.pairs) << c.frames;
        EXPECT_EQ(model.remainderFrames, c.remainder) << c.frames;
        EXPECT_EQ(model.peaks.size(), 2u * c.pairs);
        EXPECT_EQ(model.framesPerPeak, 32u);
        const std::vector<double> samples(c.frames, 0.25);
        EXPECT_TRUE(buildPeaksModel(model, samples.data(), c.frames));
        // The model has one block too few for this count. The refusal must come before any sample
        // is read, because the vector holds only c.frames values.
        EXPECT_FALSE(buildPeaksModel(model, samples.data(), c.frames + 32)) << "a model of another size";
    }
}

// One block of 32 frames: its pair, the earlier extreme first.
TEST(PeaksModelTest, PairsInTimeOrderAndQuantised) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> samples;  // frame, value; the rest 0
        std::int8_t first, second;
    };
    // Rounding halves upwards is not symmetric: 0.5 gives 63.5 and then 64, while -0.5 gives -63.5
    // and then -63. For 0.1 the product 12.7 becomes 13, and -12.7 becomes -13.
    const Case cases[] = {
        {"minimum first", {{3, -0.5}, {20, 0.5}}, -63, 64},
        {"rising then falling to a new minimum", {{3, 0.5}, {20, -0.5}}, 64, -63},
        {"constant block: maximum first, both equal", {}, 0, 0},
        {"beyond the range is clamped", {{0, 1.5}, {1, -2.0}}, 127, -127},
        {"first of equal extremes wins", {{5, 1.0}, {6, -1.0}, {7, 1.0}, {8, -1.0}}, 127, -127},
        {"small values round half up", {{2, 0.1}, {9, -0.1}}, 13, -13},
    };
    for (const Case& c : cases) {
        std::vector<double> samples(100, 0.0);
        for (const auto& [frame, value] : c.samples)
            samples[static_cast<std::size_t>(frame)] = value;
        samples[96] = 1.0;  // in the remainder: never shown
        PeaksModel model;
        model.size(samples.size());
        ASSERT_TRUE(buildPeaksModel(model, samples.data(), samples.size()));
        EXPECT_EQ(model.peaks[0], c.first) << c.what;
        EXPECT_EQ(model.peaks[1], c.second) << c.what;
        // Entries 4 and 5 are the third pair, frames 64 to 95. They border on the remainder, so a
        // 1.0 leaking in from frame 96 would show here.
        EXPECT_EQ(model.peaks[4], 0) << c.what;
        EXPECT_EQ(model.peaks[5], 0) << c.what;
    }
}

// Samples that are not numbers are passed over; a block of nothing else is
// drawn as no signal, not as a full-scale swing a user takes for clipping.
TEST(PeaksModelTest, NotANumberIsNoSignal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double fill;
        std::vector<std::pair<int, double>> samples;  // frame, value; the rest fill
        std::int8_t first, second;
    };
    // Only the numbers in a block compete for the extremes. With a single 0.25 at frame 31 it is
    // both minimum and maximum, and 0.25 * 127 = 31.75 gives 32 twice. Infinities take part and
    // are clamped to 127 or -127.
    const Case cases[] = {
        {"a block of NaN alone", nan, {}, 0, 0},
        {"NaN around a minimum before a maximum", nan, {{3, -0.5}, {20, 0.5}}, -63, 64},
        {"NaN first, then a maximum before a minimum", nan, {{5, 0.5}, {6, -0.5}}, 64, -63},
        {"NaN and one value", nan, {{31, 0.25}}, 32, 32},
        {"NaN among silence", 0.0, {{0, nan}, {9, nan}}, 0, 0},
        {"infinities are numbers: full scale", nan, {{1, -inf}, {2, inf}}, -127, 127},
    };
    for (const Case& c : cases) {
        std::vector<double> samples(64, c.fill);
        for (const auto& [frame, value] : c.samples)
            samples[static_cast<std::size_t>(frame)] = value;
        samples[32] = 0.75;  // the next block keeps its own pair
        PeaksModel model;
        model.size(samples.size());
        ASSERT_TRUE(buildPeaksModel(model, samples.data(), samples.size()));
        EXPECT_EQ(model.peaks[0], c.first) << c.what;
        EXPECT_EQ(model.peaks[1], c.second) << c.what;
        // 0.75 * 127 = 95.25 gives 95. Frame 32 is the first of the second block, so its maximum
        // comes first whether the rest is NaN or 0; a NaN block before it must not spoil this
        // pair.
        EXPECT_EQ(model.peaks[2], 95) << c.what;
    }
}

} // namespace peaks_model_test
} // namespace kestro
