/*
 * Checks a resonant filter module by driving it through a harness in blocks of 64 samples and one
 * sample at a time. Most tests build a signal, connect it with constant cutoff and resonance
 * inputs, and compare the output with a reference script, a fresh run or exact zeros. The filter
 * carries state between samples, so comparisons start from a newly built module. The remaining
 * tests cover port names, recovery from NaN, an unconnected cutoff and heap use.
 */
#include "modules/filters/LadderFilter.h"

#include "engine/dsp/DSPInfo.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/filters/ReferenceRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro {
namespace ladder_filter_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 48000;

// A square wave that flips sign every 40 samples, starting positive: samples 0 to 39 are
// +amplitude, 40 to 79 are -amplitude. At 48000 Hz that is 600 Hz.
std::vector<double> testSignal(std::size_t n, double amplitude) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = (i / 40) % 2 ? -amplitude : amplitude;
    return x;
}

// Builds a new module on each call, so no filter state leaks from one case or mode to the next.
std::vector<double> run(double hz, double r, const std::vector<double>& x, bool sampleMode) {
    LadderFilter m;
    ModuleHarness h(m, 64, kRate);
    h.setInput(LadderFilter::SignalIn, x);
    h.setConstantInput(LadderFilter::CutoffIn, hz, x.size());
    h.setConstantInput(LadderFilter::ResonanceIn, r, x.size());
    return sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
}

TEST(LadderFilterTest, IdentityAndPorts) {
    LadderFilter m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.LadderFilter");
    EXPECT_EQ(m.getTypeName(), "Ladder Filter");
    EXPECT_EQ(m.getCapabilities(), (124 & ~CapPresets) | CapSampleMode);
    EXPECT_EQ(m.getGuiState(), 2);
    // The rate differs from kRate because the cutoff port's name carries half of it: 44100 gives
    // 22050.
    ModuleHarness h(m, 64, 44100);
    const auto& in = m.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[1].name, "Cutoff Frequency Input (Hz) [0, 22050]");
    EXPECT_EQ(in[2].name, "Resonance [0, 1.0]");
}

// Against the ladder recurrence in numpy, at ordinary level and at 1e4 where
// the stages saturate; out-of-range inputs filter as their limits.
TEST(LadderFilterTest, OutputMatchesTheRecurrence) {
    // 30000 exceeds half of the 48000 rate and -50 lies below zero; resonances 2.0 and -1 fall
    // outside 0 to 1.
    const struct {
        double hz, r;
    } cases[] = {{1000, 0.5}, {5000, 0.9}, {200, 0.994}, {30000, 0.3}, {-50, 2.0}, {12000, -1}};
    for (const double amplitude : {1.0, 1e4}) {
        SCOPED_TRACE(testing::Message() << "amplitude " << amplitude);
        const std::vector<double> x = testSignal(2048, amplitude);
        std::string kind = "ladder";
        for (const auto& c : cases)
            kind += " " + std::to_string(c.hz) + " " + std::to_string(c.r);
        // One script run returns the cases back to back, 6 * 2048 = 12288 values, so sample i of
        // case k sits at k * 2048 + i.
        const auto want = test::runScript(x, kRate, kind, x.size() * std::size(cases));
        ASSERT_FALSE(want.empty()) << "the reference script did not run";
        // Scaled with the signal, as rounding error grows with it: in double precision 1e-10
        // becomes 1e-6 at amplitude 1e4.
        const double tolerance = (std::is_same_v<Sample, double> ? 1e-10 : 1e-5) * amplitude;
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            for (const bool sampleMode : {false, true}) {
                const auto y = run(cases[k].hz, cases[k].r, x, sampleMode);
                for (std::size_t i = 0; i < x.size(); ++i)
                    ASSERT_NEAR(y[i], want[k * x.size() + i], tolerance) << "case " << k << ", sample " << i;
            }
        }
    }
}

// One bad sample no longer silences the ladder until the layout is
// reloaded. (An infinite one only saturates the first stage.)
TEST(LadderFilterTest, ANonFiniteStateIsClearedAfterTheBlockOrSample) {
    for (const bool sampleMode : {false, true}) {
        std::vector<double> x(512, 0.0);
        x[3] = std::nan("");
        // The step starts at 128, a block boundary, so its blocks line up with those of the fresh
        // run below.
        std::fill(x.begin() + 128, x.end(), 1.0);
        const auto y = run(2000, 0.5, x, sampleMode);
        // In block form the NaN may spoil the rest of its own block, so zeros are required from
        // 64; in sample form, from the very next sample.
        for (std::size_t i = sampleMode ? 4 : 64; i < 128; ++i)
            ASSERT_EQ(y[i], 0.0) << i;
        const auto fresh = run(2000, 0.5, std::vector<double>(384, 1.0), sampleMode);
        for (std::size_t i = 128; i < 512; ++i)
            ASSERT_NEAR(y[i], fresh[i - 128], 1e-12) << i;
    }
    std::vector<double> x(512, 0.0);
    x[3] = std::numeric_limits<double>::infinity();
    for (const double v : run(2000, 0.5, x, false))
        ASSERT_TRUE(std::isfinite(v));
}

TEST(LadderFilterTest, UnconnectedCutoffHoldsTheOutput) {
    LadderFilter m;
    ModuleHarness h(m, 64, kRate);
    // Only the signal is connected, and the output must stay exactly at its initial zero.
    h.setInput(LadderFilter::SignalIn, testSignal(256, 1.0));
    EXPECT_EQ(h.runBlocks(256).samples[0], std::vector<double>(256, 0.0));
}

TEST(LadderFilterTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    LadderFilter m;
    ModuleHarness h(m, 64, kRate);
    h.setInput(LadderFilter::SignalIn, testSignal(640, 1.0));
    h.setConstantInput(LadderFilter::CutoffIn, 700, 640);
    // Pulled before the counter exists, so first-block allocations are not counted; the nine later
    // pulls use up the 640 samples.
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace ladder_filter_test
} // namespace kestro
