/*
 * Exercises a feedback comb whose delay is given in milliseconds, with a feedback and a dampening
 * setting. The run helper builds a module, applies both settings and returns the output of the
 * block form or the one-sample form. The expected output comes from a reference script or from a
 * second run at the limit that a setting should fall back to. The remaining tests drive the module
 * directly to check how milliseconds turn into a whole number of samples, how often blocks read
 * the delay and what a restart clears.
 */
#include "modules/filters/CombFilter.h"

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
namespace comb_filter_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 48000;
// The bound is near the rounding level of the sample type in use, so a real difference from the
// reference is not hidden.
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;

// Both steps are needed: setValue only changes the parameter, and parameterChanged tells the
// module to take the value up. Values outside 0 to 1 are passed on as they are.
void set(CombFilter& m, std::int32_t id, double v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

// Pulses at 0, 97, 194 and so on, alternating between 1 and -0.5. The spacing is no multiple of
// the 48-sample delay used most, so echoes at 48 and 96 fall beside the pulse at 97 and not on it.
std::vector<double> testSignal(std::size_t n) {
    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < n; i += 97)
        x[i] = (i / 97) % 2 ? -0.5 : 1.0;
    return x;
}

std::vector<double> run(double fb, double damp, double ms, const std::vector<double>& x, bool sampleMode,
                        std::int32_t rate = kRate) {
    CombFilter m;
    set(m, CombFilter::FeedbackId, fb);
    set(m, CombFilter::DampeningId, damp);
    ModuleHarness h(m, 64, rate);
    h.setInput(CombFilter::SignalIn, x);
    h.setConstantInput(CombFilter::DelayIn, ms, x.size());
    return sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
}

TEST(CombFilterTest, IdentityPortsAndParameters) {
    CombFilter m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.CombFilter");
    EXPECT_EQ(m.getTypeName(), "Comb Filter");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    const struct {
        std::int32_t id;
        const char* name;
    } rows[] = {{CombFilter::FeedbackId, "Feedback"}, {CombFilter::DampeningId, "Dampening"}};
    for (const auto& r : rows) {
        Parameter* p = m.getParameter(r.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), r.name);
        EXPECT_EQ(p->getUnit(), "%");
        EXPECT_EQ(p->getMax(), 1.0);
        double v = 0;
        // The value comes back through the reference, and v starts at 0 so that a call that wrote
        // nothing would fail the check for 0.5.
        p->getValue(v);
        EXPECT_EQ(v, 0.5);
    }
    ModuleHarness h(m);
    const auto& in = m.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].name, "Sample Input Channel 1");
    EXPECT_EQ(in[1].name, "delay time (ms) [0, 1000]");
}

// Against the comb written as a recurrence over the signal's history.
TEST(CombFilterTest, OutputMatchesTheRecurrence) {
    // These cover both ends of the dampening, a feedback of 1 that never dies away and a delay of
    // 0 ms, which the module raises to its shortest length. At 48000 Hz, 2.5 ms is 120 samples.
    const struct {
        double fb, damp, ms;
    } cases[] = {{0.5, 0.5, 1.0}, {0.9, 0.2, 2.5}, {0.7, 0.0, 1.0}, {0.3, 1.0, 1.0}, {0.95, 0.6, 0.0}, {1.0, 0.1, 10}};
    const std::vector<double> x = testSignal(4096);
    std::string kind = "comb";
    for (const auto& c : cases)
        kind += " " + std::to_string(c.fb) + " " + std::to_string(c.damp) + " " + std::to_string(c.ms);
    // The script returns 4096 samples per case in the order of the list, so case k begins at k *
    // 4096.
    const std::vector<double> want = test::runScript(x, kRate, kind, x.size() * std::size(cases));
    ASSERT_FALSE(want.empty()) << "the reference script did not run";
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        for (const bool sampleMode : {false, true}) {
            const auto y = run(cases[k].fb, cases[k].damp, cases[k].ms, x, sampleMode);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], want[k * x.size() + i], kTolerance) << "case " << k << ", sample " << i;
        }
    }
}

// Delays are converted in double: no overflow, NaN as 0 ms.
TEST(CombFilterTest, DelayLengthFromTheDelayInput) {
    const double inf = std::numeric_limits<double>::infinity();
    // 0.01 ms is 0.48 samples and is raised to the minimum of 2. Delays that are too long end one
    // short of the buffer, 47999 of 48000. The buffer holds one second rounded up to a multiple of
    // 4: 11025 becomes 11028, so 1000 ms fits in full there, while 44100 is already a multiple and
    // 5000 ms stops at 44099.
    const struct {
        std::int32_t rate;
        double ms;
        std::int32_t length;
        std::int32_t size;
    } cases[] = {{48000, 0.0, 2, 48000},     {48000, 0.01, 2, 48000},  {48000, 1.0, 48, 48000},
                 {48000, 1e300, 47999, 48000}, {48000, inf, 47999, 48000}, {48000, -inf, 2, 48000},
                 {48000, std::nan(""), 2, 48000}, {11025, 1000.0, 11025, 11028}, {44100, 5000.0, 44099, 44100}};
    for (const auto& c : cases) {
        CombFilter m;
        ModuleHarness h(m, 16, c.rate);
        h.setConstantInput(CombFilter::DelayIn, c.ms, 16);
        h.runBlocks(16);
        EXPECT_EQ(m.getDelayLength(), c.length) << c.rate << " Hz, " << c.ms << " ms";
        EXPECT_EQ(m.getBufferSize(), c.size);
    }
}

// Blocks read the delay on samples 0, 8, 16, ... only; the one-sample form
// on every sample.
TEST(CombFilterTest, BlocksReadTheDelayEveryEightSamples) {
    const std::vector<double> x = testSignal(256);
    // Hides the outer run: this one keeps the default settings and raises the delay from 12 to 48
    // samples over [from, to) only. An empty range gives the steady delay.
    auto run = [&](std::size_t from, std::size_t to, bool sampleMode) {
        CombFilter m;
        ModuleHarness h(m, 64);
        std::vector<double> delay(256, 0.25);  // 12 samples
        for (std::size_t i = from; i < to; ++i)
            delay[i] = 1.0;                    // 48 samples
        h.setInput(CombFilter::SignalIn, x);
        h.setInput(CombFilter::DelayIn, delay);
        return sampleMode ? h.runSamples(256).samples[0] : h.runBlocks(256).samples[0];
    };
    const auto steady = run(0, 0, false);
    // A longer delay over samples 9 to 15 keeps the index from wrapping at 12.
    EXPECT_EQ(run(9, 16, false), steady);
    EXPECT_NE(run(9, 16, true), steady);
    // The range 3 to 8 includes sample 8, where a block does read the delay, so the longer value
    // takes effect.
    EXPECT_NE(run(3, 9, false), steady);
    // With a constant delay it makes no difference how often it is read, so the two forms must
    // agree exactly.
    EXPECT_EQ(run(0, 0, true), steady);
}

// A NaN or infinite input sample never enters the loop.
TEST(CombFilterTest, NonFiniteInputDoesNotStayInTheLoop) {
    for (const bool sampleMode : {false, true}) {
        std::vector<double> x(2048, 0.0);
        x[3] = std::nan("");
        x[40] = std::numeric_limits<double>::infinity();
        // Every output sample is checked, including those at 3 and 40 where the bad input arrives,
        // because the module must drop such a sample before it reaches the line.
        const auto y = run(0.9, 0.3, 1.0, x, sampleMode);
        for (double v : y)
            ASSERT_TRUE(std::isfinite(v));
    }
}

// Settings beyond 0 to 1 (loading, OSC and links do not clamp them) filter
// as the nearest end, NaN as 0, instead of a loop that grows until it
// overflows.
TEST(CombFilterTest, SettingsBeyondTheirRangesFilterAsTheirEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row pushes one setting out of range and keeps the other at 0.5, so a failure points to
    // a single limit.
    const struct {
        double fb, damp, asFb, asDamp;
    } cases[] = {{1.5, 0.5, 1, 0.5}, {-3, 0.5, 0, 0.5}, {nan, 0.5, 0, 0.5},
                 {0.5, 2, 0.5, 1},   {0.5, -1, 0.5, 0}, {0.5, nan, 0.5, 0}};
    const std::vector<double> x = testSignal(4096);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fb << " " << c.damp);
        for (const bool sampleMode : {false, true}) {
            const auto y = run(c.fb, c.damp, 1.0, x, sampleMode);
            EXPECT_EQ(y, run(c.asFb, c.asDamp, 1.0, x, sampleMode));
            for (double v : y)
                ASSERT_LT(std::fabs(v), 100.0);
        }
    }
}

// start silences the line (the low-pass store stays): one delay of silence.
TEST(CombFilterTest, StartSilencesTheLine) {
    // The run without a restart is the control. The only pulse is at sample 0, and its echo due at
    // 96 is sample 32 of the second run, so the output must not be silent there unless the line
    // was cleared.
    for (const bool restart : {false, true}) {
        CombFilter m;
        ModuleHarness h(m, 64);
        h.setInput(CombFilter::SignalIn, testSignal(64));
        h.setConstantInput(CombFilter::DelayIn, 1.0, 1000);  // 48 samples
        h.runBlocks(64);
        if (restart) {
            m.stop();
            m.start();
        }
        std::vector<double> y = h.runBlocks(64).samples[0];
        // Only one delay length is compared: the low-pass store survives the restart and can feed
        // the line again, which would be heard from sample 48 on.
        y.resize(48);
        EXPECT_EQ(y == std::vector<double>(48, 0.0), restart);
    }
}

TEST(CombFilterTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    CombFilter m;
    ModuleHarness h(m, 64);
    std::vector<double> delay(640);
    for (std::size_t i = 0; i < delay.size(); ++i)
        delay[i] = static_cast<double>(i % 50);
    // Whole milliseconds from 0 to 49, falling back to 0 every 50 samples, make the delay length
    // change while allocations are counted.
    h.setInput(CombFilter::DelayIn, delay);
    h.setInput(CombFilter::SignalIn, testSignal(640));
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace comb_filter_test
} // namespace kestro
