/*
 * Checks the block statistics of an audio module against references worked out from the same test
 * signal. A pass-through instance copies its input and holds first, last, minimum, maximum and
 * average on five further outputs for the whole block, while its parameters show the latest block.
 * A plain instance is driven by clock ticks and fills the parameters alone. The signal comes from
 * a small integer formula, so the tests can compare most values for equality.
 */
#include "modules/monitors/AudioStats.h"

#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestro {
namespace audio_stats_test {

constexpr std::int32_t kBlock = 512;

// Integers over 64: every sample, and every sum of a block, is exact, so
// the references below are exact integer arithmetic.
std::int64_t numerator(std::size_t i) { return static_cast<std::int64_t>((i * 37) % 101) - 50; }

struct Reference {
    double first, last, low, high, mean;
};

Reference reference(std::size_t block) {
    const std::size_t start = block * kBlock;
    // The extremes start from the block's first sample, not from 0, so they hold for a block of
    // one sign as well.
    std::int64_t low = numerator(start), high = low, sum = 0;
    for (std::size_t i = start; i < start + kBlock; ++i) {
        low = std::min(low, numerator(i));
        high = std::max(high, numerator(i));
        sum += numerator(i);
    }
    // The mean divides by 64 * 512 = 32768, a power of two, so it stays exact. In block 0 the five
    // full cycles cancel out and the last seven samples add up to -78, which gives -78 / 32768.
    return {numerator(start) / 64.0, numerator(start + kBlock - 1) / 64.0, low / 64.0, high / 64.0,
            static_cast<double>(sum) / (64.0 * kBlock)};
}

#if VORBEL_DOUBLE_SAMPLES
constexpr double kMeanTolerance = 1e-15;
#else
constexpr double kMeanTolerance = 1e-6;
#endif

TEST(AudioStatsTest, PassThroughOutputsTheBlockStatistics) {
    AudioStats m(true);
    test::ModuleHarness h(m, kBlock, 44100);
    std::vector<double> signal(4 * kBlock);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = numerator(i) / 64.0;
    h.setInput(0, signal);
    const auto out = h.runBlocks(signal.size());
    ASSERT_EQ(out.samples.size(), 6u);
    EXPECT_EQ(out.samples[AudioStats::PassOut], signal);
    for (std::size_t b = 0; b < 4; ++b) {
        const Reference r = reference(b);
        for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) {
            // Every sample of the block carries the statistics of that same block, so the outputs
            // lag by no block.
            ASSERT_EQ(out.samples[AudioStats::FirstOut][i], r.first);
            ASSERT_EQ(out.samples[AudioStats::LastOut][i], r.last);
            ASSERT_EQ(out.samples[AudioStats::MinimumOut][i], r.low);
            ASSERT_EQ(out.samples[AudioStats::MaximumOut][i], r.high);
            ASSERT_NEAR(out.samples[AudioStats::AverageOut][i], r.mean, kMeanTolerance);
        }
    }
    // The parameters keep only the latest block, here the fourth one.
    const Reference last = reference(3);
    double v = 0;
    m.getParameter(AudioStats::LastId)->getValue(v);
    EXPECT_EQ(v, last.last);
    m.getParameter(AudioStats::MinimumId)->getValue(v);
    EXPECT_EQ(v, last.low);
}

// The plain variant runs from the clock and fills the labels only.
TEST(AudioStatsTest, PlainVariantFillsTheLabels) {
    AudioStats m(false);
    // With a block of one sample all the statistics equal that sample, so one expected value
    // serves each id.
    test::ModuleHarness h(m, 1, 44100);
    h.setInput(0, {0.25, -0.5});
    for (double expected : {0.25, -0.5}) {
        m.clockTick(h.time(), false);
        h.runBlocks(1);
        for (std::int32_t id = AudioStats::FirstId; id < AudioStats::StatCount; ++id) {
            double v = 0;
            m.getParameter(id)->getValue(v);
            EXPECT_EQ(v, expected) << id;
        }
    }
    EXPECT_FALSE(m.getParameter(AudioStats::AverageId)->isSaveable());
    EXPECT_FALSE(m.getParameter(AudioStats::AverageId)->isExported());
}

} // namespace audio_stats_test
} // namespace kestro

namespace kestro {
namespace audio_stats_test {

// Statistics that change every block reach their labels without the render
// thread allocating.
TEST(AudioStatsTest, RenderPathDoesNotAllocate) {
    AudioStats m(true);
    test::ModuleHarness h(m, kBlock, 44100);
    // A block start moves on by 512 % 101 = 7 places in the cycle, so the first value differs in
    // each of the 16 blocks.
    std::vector<double> signal(16 * kBlock);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = numerator(i) / 64.0;
    h.setInput(0, signal);
    test::expectSecondBlockAllocatesNothing([&] { h.pullBlock(); }, 8);
}

} // namespace audio_stats_test
} // namespace kestro
