/*
 * Exercises a feedback comb whose delay is given in samples and whose loop contains a damping low
 * pass. The run helper sends one signal through a fresh module, either in 64-sample blocks or one
 * sample at a time, and most tests expect both ways to meet the same bound. Results are compared
 * with a reference script, or with a second run whose settings are the limits the first should be
 * held to. Other tests work on the module directly to follow its delay line as it grows on the
 * idle callback, is released by stop and comes back silent.
 */
#include "modules/filters/CombFilter2.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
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
namespace comb_filter2_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 48000;
// Sample is either double or a narrower type depending on the build, so the bound follows the
// rounding of the type in use.
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;

void setFeedback(CombFilter2& m, double v) {
    Parameter* p = m.getParameter(CombFilter2::FeedbackId);
    p->setValue(v);
    m.parameterChanged(CombFilter2::FeedbackId, p);
}

// Sparse pulses of alternating height: x[0] = 1, x[89] = -0.5, x[178] = 1. The gaps leave room for
// echoes to show, and both heights are exact in single precision.
std::vector<double> testSignal(std::size_t n) {
    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < n; i += 89)
        x[i] = (i / 89) % 2 ? -0.5 : 1.0;
    return x;
}

// The module lives only for this call, so no echo carries over from one run to the next. All three
// inputs are as long as x, so the settings hold for the whole run.
std::vector<double> run(double fb, double delay, double hz, const std::vector<double>& x, bool sampleMode) {
    CombFilter2 m;
    setFeedback(m, fb);
    ModuleHarness h(m, 64, kRate);
    h.setInput(CombFilter2::SignalIn, x);
    h.setConstantInput(CombFilter2::DelayIn, delay, x.size());
    h.setConstantInput(CombFilter2::FrequencyIn, hz, x.size());
    return sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
}

TEST(CombFilter2Test, IdentityPortsAndParameter) {
    CombFilter2 m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.CombFilter2");
    EXPECT_EQ(m.getTypeName(), "Comb Filter 2");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    Parameter* p = m.getParameter(CombFilter2::FeedbackId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Feedback");
    EXPECT_EQ(p->getUnit(), "x");
    // The upper limit in the frequency port's name is half the rate, 22050 for the 44100 given
    // here, so the names are read after the harness has set the rate.
    ModuleHarness h(m, 64, 44100);
    const auto& in = m.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].name, "Sample Input Channel 1");
    EXPECT_EQ(in[1].name, "Delay Length (in samples) [0, 65535]");
    EXPECT_EQ(in[2].name, "Filter Frequency Input (Hz) [0, 22050]");
    EXPECT_EQ(m.getDelayLineSize(), CombFilter2::kInitialSize);
}

// Against the comb written over the history of its states, with a
// Catmull-Rom interpolation in its textbook form.
TEST(CombFilter2Test, OutputMatchesTheRecurrence) {
    // The cases include a delay below one sample, a delay of 0 and damping at 0, at half the rate
    // and at the full rate. std::to_string writes six decimals, enough to pass each of these
    // values to the script unchanged.
    const struct {
        double fb, delay, hz;
    } cases[] = {{0.5, 10.25, 0}, {0.8, 37.7, 3000}, {0.9, 0.4, 10000}, {0.6, 100, 24000}, {0.5, 0, 0}, {0.99, 3.5, 48000}};
    const std::vector<double> x = testSignal(2048);
    std::string kind = "comb2";
    for (const auto& c : cases)
        kind += " " + std::to_string(c.fb) + " " + std::to_string(c.delay) + " " + std::to_string(c.hz);
    // One script run returns all cases end to end, so case k starts at k * 2048; sample 5 of case
    // 2 is want[4101].
    const std::vector<double> want = test::runScript(x, kRate, kind, x.size() * std::size(cases));
    ASSERT_FALSE(want.empty()) << "the reference script did not run";
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        for (const bool sampleMode : {false, true}) {
            const auto y = run(cases[k].fb, cases[k].delay, cases[k].hz, x, sampleMode);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], want[k * x.size() + i], kTolerance) << "case " << k << ", sample " << i;
        }
    }
}

// Outside 0 to the sample rate the damping low pass would grow without
// bound: such frequencies filter as the nearest limit (a tiny frequency for
// 0 Hz, since 0 itself means half the rate); NaN as 0.
TEST(CombFilter2Test, DampingFrequencyIsHeldToTheStableRange) {
    const std::vector<double> x = testSignal(8192);
    // NaN is paired with 24000 and not with the tiny frequency: it reads as 0, and 0 stands for
    // half of 48000.
    const struct {
        double hz, as;
    } cases[] = {{-100, 1e-30}, {-1e9, 1e-30}, {60000, 48000}, {1e300, 48000}, {std::nan(""), 24000}};
    for (const auto& c : cases) {
        const auto y = run(0.9, 20, c.hz, x, false);
        // The comparison is exact, since a limited frequency must lead to the very same
        // arithmetic. A NaN in the output would fail here too, as it never equals itself.
        EXPECT_EQ(y, run(0.9, 20, c.as, x, false)) << c.hz;
        for (double v : y)
            ASSERT_LT(std::fabs(v), 100.0) << c.hz;
    }
}

// The render thread never grows the line: a delay beyond it is limited to
// the line and a larger one (bounded) is made on the idle callback.
TEST(CombFilter2Test, LongDelaysUseTheLineTheyHaveAndGrowItOffTheRenderThread) {
    const double inf = std::numeric_limits<double>::infinity();
    // 131070 still fits the initial line. 200000 does not, and gets 262144, the next power of two.
    // The endless and huge delays stop at kMaxSize, while NaN and negative ones ask for no growth.
    const struct {
        double delay;
        std::uint32_t grown;
    } cases[] = {{131070, CombFilter2::kInitialSize}, {200000, 262144}, {1e12, CombFilter2::kMaxSize},
                 {inf, CombFilter2::kMaxSize},       {std::nan(""), CombFilter2::kInitialSize},
                 {-1e12, CombFilter2::kInitialSize}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay);
        CombFilter2 m;
        ModuleHarness h(m, 64, kRate);
        h.setInput(CombFilter2::SignalIn, testSignal(256));
        h.setConstantInput(CombFilter2::DelayIn, c.delay, 256);
        // The first block is pulled before counting starts, so that only a later block has to be
        // free of allocations.
        h.pullBlock();
        if (test::AllocationCounter::available()) {
            test::AllocationCounter counter;
            h.pullBlock();
            EXPECT_EQ(counter.count(), 0u);
        }
        const auto y = h.runBlocks(128).samples[0];
        for (double v : y)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(m.getDelayLineSize(), CombFilter2::kInitialSize);
        // The order is the point of the test: the blocks before this call leave the size alone,
        // and one more block runs after it before the grown size is expected.
        m.OnIdle(0);
        h.runBlocks(64);
        EXPECT_EQ(m.getDelayLineSize(), c.grown);
        m.OnIdle(0);  // frees the old line
    }
}

TEST(CombFilter2Test, StopAndStartBeginSilent) {
    CombFilter2 m;
    ModuleHarness h(m, 64, kRate);
    h.setInput(CombFilter2::SignalIn, testSignal(64));
    // The delay input outlasts the signal, so the 30 samples still apply during the silent run
    // after the restart.
    h.setConstantInput(CombFilter2::DelayIn, 30, 1000);
    h.runBlocks(64);
    m.stop();
    EXPECT_EQ(m.getDelayLineSize(), 0u);
    m.start();
    EXPECT_EQ(h.runBlocks(256).samples[0], std::vector<double>(256, 0.0));
}

TEST(CombFilter2Test, NonFiniteInputDoesNotStayInTheLoop) {
    for (const bool sampleMode : {false, true}) {
        std::vector<double> x = testSignal(2048);
        x[3] = std::nan("");
        x[50] = -std::numeric_limits<double>::infinity();
        const auto y = run(0.9, 12.5, 5000, x, sampleMode);
        // The check starts at 100, well after the bad samples at 3 and 50, so the output may be
        // non-finite near them. With a feedback of 0.9, a NaN kept in the line would come round
        // again and still be found here.
        for (std::size_t i = 100; i < y.size(); ++i)
            ASSERT_TRUE(std::isfinite(y[i])) << i;
    }
}

// A feedback beyond 0 to 1 (loading, OSC and links do not clamp it) filters
// as the nearest end, NaN as 0, instead of a loop that grows until it
// overflows.
TEST(CombFilter2Test, FeedbackBeyondItsRangeFiltersAsItsEnd) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double fb, as;
    } cases[] = {{1.5, 1}, {-2, 0}, {nan, 0}};
    // With a feedback of 1 nothing decays, yet the 47 pulses in 4096 samples add up to at most 24
    // * 1 + 23 * 0.5 = 35.5, below the bound of 100. An unlimited 1.5 would make about 85 trips of
    // 48 samples and reach roughly 1e15.
    const std::vector<double> x = testSignal(4096);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fb);
        for (const bool sampleMode : {false, true}) {
            const auto y = run(c.fb, 48.0, 0.0, x, sampleMode);
            EXPECT_EQ(y, run(c.as, 48.0, 0.0, x, sampleMode));
            for (double v : y)
                ASSERT_LT(std::fabs(v), 100.0);
        }
    }
}

TEST(CombFilter2Test, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    CombFilter2 m;
    ModuleHarness h(m, 64);
    std::vector<double> delay(640);
    // The delay climbs from 0 to 34.3 samples and drops back every 50 samples, so the counted
    // blocks cover a moving delay with jumps. One block and nine more use up the 640 samples.
    for (std::size_t i = 0; i < delay.size(); ++i)
        delay[i] = static_cast<double>(i % 50) * 0.7;
    h.setInput(CombFilter2::DelayIn, delay);
    h.setInput(CombFilter2::SignalIn, testSignal(640));
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace comb_filter2_test
} // namespace kestro
