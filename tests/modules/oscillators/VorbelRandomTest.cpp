#include "modules/oscillators/VorbelRandom.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace kestro {
namespace vorbel_random_test {

using test::ModuleHarness;

constexpr bool kDouble = std::is_same_v<Sample, double>;
constexpr std::size_t kPeriod100Hz = 441;  // 44100 / 100

void setInterpolate(VorbelRandom& m, bool on) {
    Parameter* p = m.getParameter(VorbelRandom::InterpolateId);
    p->setValue(on);
    m.parameterChanged(VorbelRandom::InterpolateId, p);
}

// Runs of equal samples, as (start, length).
std::vector<std::pair<std::size_t, std::size_t>> runsOf(const std::vector<double>& y) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (i == 0 || y[i] != y[i - 1])
            runs.push_back({i, 0});
        ++runs.back().second;
    }
    return runs;
}

TEST(RandomGeneratorTest, IdentityPortsAndParameter) {
    VorbelRandom m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.Random");
    EXPECT_EQ(m.getTypeName(), "Random");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    const Parameter* p = m.getParameter(VorbelRandom::InterpolateId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Interpolate between values");
    EXPECT_TRUE(p->isExported());
    ModuleHarness h(m, 64, 44100);
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Frequency Input (Hz) [0, 44100]");
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Amplitude Input [0, 1]");
}

// 100 Hz at 44100 Hz: 0 for the first 441 samples, then each value, times
// the amplitude, held for 441 samples.
TEST(RandomGeneratorTest, HoldsEachValueFor441SamplesAt100Hz) {
    VorbelRandom m;
    ModuleHarness h(m, 64, 44100);
    const std::size_t n = kPeriod100Hz * 6;
    h.setConstantInput(VorbelRandom::FrequencyIn, 100.0, n);
    h.setConstantInput(VorbelRandom::AmplitudeIn, 0.5, n);
    std::vector<double> y = h.runBlocks(n).samples[0];
    y.resize(n);
    const auto runs = runsOf(y);
    ASSERT_EQ(runs.size(), 6u);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        EXPECT_EQ(runs[r].first, r * kPeriod100Hz);
        EXPECT_EQ(runs[r].second, kPeriod100Hz);
        EXPECT_LE(std::fabs(y[runs[r].first]), 0.5);
    }
    EXPECT_EQ(y[0], 0.0);
}

// Interpolating: each glide is 441 samples of value + k (target - value)/442,
// and the next glide starts from that target. The first glides from 0 to 0.
TEST(RandomGeneratorTest, GlidesIn441StepsOfOne442ndAt100Hz) {
    VorbelRandom m;
    ModuleHarness h(m, 64, 44100);
    setInterpolate(m, true);
    const std::size_t n = kPeriod100Hz * 5;
    h.setConstantInput(VorbelRandom::FrequencyIn, 100.0, n);
    h.setConstantInput(VorbelRandom::AmplitudeIn, 1.0, n);
    const std::vector<double> y = h.runBlocks(n).samples[0];
    // The increment is read back from the samples, so its rounding grows
    // with k.
    const double tol = kDouble ? 1e-9 : 1e-5;
    for (std::size_t i = 0; i < kPeriod100Hz; ++i)
        ASSERT_EQ(y[i], 0.0) << i;
    double from = 0.0;
    for (std::size_t g = 1; g < 4; ++g) {
        const std::size_t start = g * kPeriod100Hz;
        const double inc = (y[start + kPeriod100Hz - 1] - y[start]) / (kPeriod100Hz - 1);
        ASSERT_NE(inc, 0.0);
        const double target = from + inc * 442.0;
        ASSERT_GE(target, -1.0 - tol);
        ASSERT_LT(target, 1.0 + tol);
        for (std::size_t k = 1; k <= kPeriod100Hz; ++k)
            ASSERT_NEAR(y[start + k - 1], from + k * inc, tol) << g << " " << k;
        from = target;
    }
}

// f0 of 0, or of the sample rate or more, gives white noise times the
// amplitude for the block; the held state is left alone.
TEST(RandomGeneratorTest, ZeroOrFullRateFrequencyOnTheFirstSampleGivesWhiteNoise) {
    for (double f0 : {0.0, 44100.0, -50000.0}) {
        SCOPED_TRACE(f0);
        VorbelRandom m;
        ModuleHarness h(m, 64, 44100);
        std::vector<double> f(64, 100.0);
        f[0] = f0;
        h.setInput(VorbelRandom::FrequencyIn, f);
        h.setConstantInput(VorbelRandom::AmplitudeIn, 0.25, 64);
        const std::vector<double> y = h.runBlocks(64).samples[0];
        EXPECT_EQ(runsOf(y).size(), 64u);
        for (double v : y) {
            EXPECT_GE(v, -0.25);
            EXPECT_LT(v, 0.25);
        }
    }
}

// A tiny frequency once overflowed the conversion to a sample count and
// gave a new value every sample; it saturates and holds 0 from the start.
// A NaN frequency counts as a period of 0: a new, finite value every sample.
TEST(RandomGeneratorTest, TinyAndNaNFrequenciesGiveBoundedPeriods) {
    struct Case {
        double frequency;
        bool holdsZero;
    };
    const Case cases[] = {
        {1e-30, true},
        {std::numeric_limits<double>::denorm_min(), true},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        for (bool interpolating : {false, true}) {
            VorbelRandom m;
            ModuleHarness h(m, 64, 44100);
            setInterpolate(m, interpolating);
            h.setConstantInput(VorbelRandom::FrequencyIn, c.frequency, 512);
            h.setConstantInput(VorbelRandom::AmplitudeIn, 1.0, 512);
            const std::vector<double> y = h.runBlocks(512).samples[0];
            // denorm_min is 0 as a float sample: white noise then.
            const bool zeroSample = static_cast<Sample>(c.frequency) == 0;
            for (std::size_t i = 0; i < y.size(); ++i) {
                ASSERT_TRUE(std::isfinite(y[i])) << i;
                if (c.holdsZero && !zeroSample) {
                    ASSERT_EQ(y[i], 0.0) << i;
                }
            }
            if (!c.holdsZero && !interpolating) {
                EXPECT_EQ(runsOf(y).size(), y.size());
            }
        }
    }
}

// The block form takes |f|; the one-sample form keeps the period for a
// negative frequency (here 0 from the start: a new value every sample).
TEST(RandomGeneratorTest, NegativeFrequencyHoldsInBlocksButNotSampleBySample) {
    VorbelRandom blocks;
    ModuleHarness hb(blocks, 64, 44100);
    hb.setConstantInput(VorbelRandom::FrequencyIn, -100.0, 1024);
    hb.setConstantInput(VorbelRandom::AmplitudeIn, 1.0, 1024);
    std::vector<double> y = hb.runBlocks(1024).samples[0];
    EXPECT_EQ(runsOf(y).size(), 3u);

    VorbelRandom samples;
    ModuleHarness hs(samples, 64, 44100);
    hs.setConstantInput(VorbelRandom::FrequencyIn, -100.0, 64);
    hs.setConstantInput(VorbelRandom::AmplitudeIn, 1.0, 64);
    y = hs.runSamples(64).samples[0];
    EXPECT_EQ(runsOf(y).size(), 64u);
}

// With the same seed and positive frequencies below the rate the one-sample
// form gives the block form's output, sample for sample.
TEST(RandomGeneratorTest, SampleFormEqualsBlockForm) {
    const std::size_t n = 2048;
    std::vector<double> f(n), a(n);
    for (std::size_t i = 0; i < n; ++i) {
        f[i] = i < 700 ? 300.0 : 2000.0 + 10.0 * static_cast<double>(i % 5);
        a[i] = 0.5 + 0.5 * std::sin(0.01 * static_cast<double>(i));
    }
    for (bool interpolating : {false, true}) {
        SCOPED_TRACE(interpolating);
        std::vector<double> out[2];
        for (int form = 0; form < 2; ++form) {
            VorbelRandom m;
            m.seedRandom(99);
            ModuleHarness h(m, 64, 44100);
            setInterpolate(m, interpolating);
            h.setInput(VorbelRandom::FrequencyIn, f);
            h.setInput(VorbelRandom::AmplitudeIn, a);
            out[form] = (form == 0 ? h.runBlocks(n) : h.runSamples(n)).samples[0];
            out[form].resize(n);
        }
        EXPECT_EQ(out[0], out[1]);
    }
}

// stop starts over: 0 for the first period again.
TEST(RandomGeneratorTest, StopResetsTheHeldState) {
    VorbelRandom m;
    ModuleHarness h(m, 64, 44100);
    h.setConstantInput(VorbelRandom::FrequencyIn, 100.0, 4096);
    h.setConstantInput(VorbelRandom::AmplitudeIn, 1.0, 4096);
    std::vector<double> y = h.runBlocks(1024).samples[0];
    ASSERT_NE(y[kPeriod100Hz], 0.0);
    m.stop();
    y = h.runBlocks(1024).samples[0];
    for (std::size_t i = 0; i < kPeriod100Hz; ++i)
        ASSERT_EQ(y[i], 0.0) << i;
    EXPECT_NE(y[kPeriod100Hz], 0.0);
}

// A new sample rate with the frequency unchanged: 100 Hz holds each value
// for rate / 100 samples of the new rate, in blocks and sample by sample.
TEST(RandomGeneratorTest, ANewSampleRateRecomputesThePeriod) {
    struct Case {
        std::int32_t from, to;
    };
    for (const Case c : {Case{44100, 96000}, Case{96000, 8000}}) {
        for (bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << (sampleMode ? ", samples" : ""));
            VorbelRandom m;
            ModuleHarness h(m, 64, c.from);
            h.setConstantInput(VorbelRandom::FrequencyIn, 100.0, 1 << 16);
            h.setConstantInput(VorbelRandom::AmplitudeIn, 1.0, 1 << 16);
            h.runBlocks(static_cast<std::size_t>(c.from / 100) * 2);
            h.changeContext(64, c.to);
            const std::size_t period = static_cast<std::size_t>(c.to / 100);
            const std::size_t n = period * 5;
            const std::vector<double> y = sampleMode ? h.runSamples(n).samples[0] : h.runBlocks(n).samples[0];
            const auto runs = runsOf(std::vector<double>(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n)));
            ASSERT_GE(runs.size(), 4u);
            // The first run is what was left of the value held at the change.
            for (std::size_t r = 1; r + 1 < runs.size(); ++r)
                EXPECT_EQ(runs[r].second, period) << r;
        }
    }
}

TEST(RandomGeneratorTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    VorbelRandom m;
    ModuleHarness h(m, 64, 44100);
    h.setConstantInput(VorbelRandom::FrequencyIn, 100.0, 1 << 12);
    h.pullBlock();
    for (bool interpolating : {false, true}) {
        setInterpolate(m, interpolating);
        test::AllocationCounter counter;
        h.pullBlock();
        h.pullBlock();
        EXPECT_EQ(counter.count(), 0u) << interpolating;
    }
}

} // namespace vorbel_random_test
} // namespace kestro
