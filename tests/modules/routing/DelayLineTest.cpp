/*
 * Compares a delay line, in its two forms, with a reference that computes each output directly
 * from a known input signal. The form built with 0 reads its delay in samples from an input, the
 * form built with 1 takes milliseconds from a parameter. Because the input is a function of time,
 * the reference needs no ring of its own: a delayed sample is the signal at an earlier time, and 0
 * before the start. Further tests cover clearing, which by default in block rendering is finished
 * by the idle tick, very long delays, and allocation while rendering.
 */
#include "modules/routing/DelayLine.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/routing/SampleTolerance.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace delay_line_test {

using test::changeParameter;
using test::ModuleHarness;

// Serves both as a delay, where it counts as 0, and as a clear trigger, where it counts as set.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A signal whose every sample differs: s(t) = sin(0.37 t) + 0.001 t.
double signal(std::int64_t t) { return t < 0 ? 0.0 : std::sin(0.37 * t) + 0.001 * t; }
std::vector<double> signalBlock(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t t = 0; t < n; ++t)
        v[t] = signal(static_cast<std::int64_t>(t));
    return v;
}

// The mode formulas written out from their definitions, taps y(j) = s(t - n - j).
double reference(int mode, double delay, std::int64_t t) {
    // Number of samples newer than the read point that a mode needs: mode 5 uses y(-2), modes 3
    // and 4 use y(-1). A shorter delay is raised to this reach, since those taps would otherwise
    // lie in the future.
    const double reach = mode == 5 ? 2.0 : (mode == 3 || mode == 4) ? 1.0 : 0.0;
    // NaN has to be sorted out first, because std::min would hand it on and converting it to an
    // integer is undefined.
    double d = std::isnan(delay) || delay < 0 ? 0.0 : std::min(delay, 4194304.0);
    d = std::max(d, reach);
    // The delay splits into whole samples n and a fraction x: 17.75 gives n = 17 and x = 0.75, so
    // mode 2 returns 0.25 y(0) + 0.75 y(1).
    const auto n = static_cast<std::int64_t>(d);
    const double x = d - static_cast<double>(n);
    auto y = [&](std::int64_t j) { return test::stored(signal(t - n - j)); };
    switch (mode) {
    case 2:
        return (1 - x) * y(0) + x * y(1);
    case 3: {
        // Spline4 as a polynomial in x, expanded term by term.
        const double a = y(-1), b = y(0), c = y(1), e = y(2);
        // At x = 0 the polynomial gives b. At x = 1 the terms c3 to c5 cancel and c1 + c2 is c -
        // b, so it gives c and joins the next segment without a step.
        const double c1 = (c - a) / 2, c2 = (a - 2 * b + c) / 2, c3 = (3 * (a - e) + 9 * (c - b)) / 2;
        const double c4 = (5 * (e - a) + 15 * (b - c)) / 2, c5 = (2 * (a - e) + 6 * (c - b)) / 2;
        return b + c1 * x + c2 * x * x + c3 * std::pow(x, 3) + c4 * std::pow(x, 4) + c5 * std::pow(x, 5);
    }
    case 4: {
        const double a = y(-1), b = y(0), c = y(1), e = y(2);
        // This cubic also passes through its inner taps: x = 0 gives b, and at x = 1 the shares of
        // a, b and e cancel and leave c.
        const double c1 = 0.5 * (c - a), c2 = a - 2.5 * b + 2 * c - 0.5 * e, c3 = 0.5 * (e - a) + 1.5 * (b - c);
        return b + c1 * x + c2 * x * x + c3 * x * x * x;
    }
    case 5: {
        // At x = 1 the five coefficients add up to 24 (p1 - p0), so a factor close to 1/24 brings
        // the result to p1. The digits differ slightly from 1/24 and are kept as they are.
        const double k = 0.0416666679084301;
        const double m2 = y(-2), m1 = y(-1), p0 = y(0), p1 = y(1), p2 = y(2), p3 = y(3);
        const double c1 = 2 * (m2 - p2) + 16 * (p1 - m1);
        const double c2 = 16 * (p1 + m1) - 30 * p0 - m2 - p2;
        const double c3 = 39 * m1 - 9 * m2 - 70 * p0 + 66 * p1 - 33 * p2 + 7 * p3;
        const double c4 = 13 * m2 - 64 * m1 + 126 * p0 - 124 * p1 + 61 * p2 - 12 * p3;
        const double c5 = 25 * (m1 - p2) + 50 * (p1 - p0) + 5 * (p3 - m2);
        return p0 + k * (c1 * x + c2 * x * x + c3 * std::pow(x, 3) + c4 * std::pow(x, 4) + c5 * std::pow(x, 5));
    }
    // Modes 0 and 1 do not interpolate and drop the fraction: a delay of 3.9 reads the sample 3
    // back.
    default:
        return y(0);
    }
}

// Without a delay input, the millisecond form has its clear trigger at input 1 instead of 2.
// Parameter 1 exists only in that form, so the sample form must return null for it.
TEST(DelayLineTest, TypesPortsAndParameters) {
    DelayLine samples(0);
    DelayLine ms(1);
    ModuleHarness h1(samples, 16);
    ModuleHarness h2(ms, 16);
    EXPECT_EQ(samples.getTypeId(), "com.kestro.DelayLine");
    EXPECT_EQ(ms.getTypeId(), "com.kestro.DelayLine2");
    EXPECT_EQ(ms.getTypeName(), "Delay Line 2");
    EXPECT_EQ(samples.getChannels(DirectionInput)[1].name, "Delay Length (in samples) [0, 4194304]");
    EXPECT_EQ(samples.getChannels(DirectionInput)[2].name, "Clear Contents Trigger");
    EXPECT_EQ(ms.getChannels(DirectionInput)[1].name, "Clear Contents Trigger");
    EXPECT_EQ(samples.getParameter(1), nullptr);
    EXPECT_EQ(ms.getParameter(1)->getName(), "Delay time in ms");
    EXPECT_EQ(ms.getParameter(2)->getName(), "Immediate buffer clearing");
    EXPECT_TRUE(ms.hasCapabilities(CapSampleMode));
}

// Every mode at fractional delays, the reach included, in blocks and one
// sample at a time, against the formulas.
TEST(DelayLineTest, ModesAtFractionalDelays) {
    // The short delays fall below the reach of some modes: in mode 5, 0.0, 0.3 and 1.25 all become
    // 2. The last two, -3.0 and NaN, count as 0 before the reach is applied.
    const double delays[] = {0.0, 0.3, 1.25, 2.6, 3.9, 17.75, -3.0, kNaN};
    for (int mode = 0; mode < 6; ++mode)
        for (double delay : delays)
            for (bool samples : {false, true}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " delay " << delay << (samples ? " samples" : ""));
                DelayLine m(0);
                ModuleHarness harness(m, 16);
                changeParameter(m, DelayLine::InterpolationId, mode);
                harness.setInput(0, signalBlock(128));
                harness.setConstantInput(1, delay, 128);
                const auto out = samples ? harness.runSamples(64) : harness.runBlocks(64);
                for (std::int64_t t = 0; t < 64; ++t)
                    ASSERT_NEAR(out.samples[0][static_cast<std::size_t>(t)], reference(mode, delay, t), test::kSampleTolerance) << t;
            }
}

// The millisecond form applies the reach too: at 0 ms mode 5 reads 2 back.
TEST(DelayLineTest, MillisecondFormDelaysAndReach) {
    struct Case {
        std::int32_t rate;
        double ms;
        int mode;
        double delay;
    };
    // The last field is ms x rate / 1000, raised to the mode's reach by the reference. At 44100
    // Hz, 0.01 ms is 0.441 samples, so mode 2 returns 0.559 y(0) + 0.441 y(1).
    const Case cases[] = {{44100, 10.0, 0, 441.0}, {48000, 10.0, 0, 480.0}, {48000, 0.0, 5, 2.0},
                          {48000, 0.0, 3, 1.0},    {44100, 0.01, 2, 0.441}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.ms << " mode " << c.mode);
        for (bool samples : {false, true}) {
            DelayLine m(1);
            changeParameter(m, DelayLine::DelayMsId, c.ms);
            changeParameter(m, DelayLine::InterpolationId, c.mode);
            ModuleHarness harness(m, 64, c.rate);
            harness.setInput(0, signalBlock(1024));
            const auto out = samples ? harness.runSamples(1024) : harness.runBlocks(1024);
            for (std::int64_t t = 0; t < 1024; ++t)
                ASSERT_NEAR(out.samples[0][static_cast<std::size_t>(t)], reference(c.mode, c.delay, t), test::kSampleTolerance) << t;
        }
    }
    DelayLine m(1);
    ModuleHarness harness(m, 64, 44100);
    harness.setInput(0, signalBlock(4096));
    // The rate changes after setup while the delay time keeps its default, so the length must be
    // worked out again: 480 samples at 48000 Hz, where 44100 Hz would give 441.
    harness.changeContext(64, 48000);
    const auto out = harness.runBlocks(1024);
    EXPECT_EQ(out.samples[0][600], test::stored(signal(600 - 480)));
}

// Past 4194304 samples (above 5.4 s at 768 kHz) the millisecond form still
// delays by the time set: an impulse at 0 comes out at ms x rate / 1000.
TEST(DelayLineTest, MillisecondFormBeyondTheInputRange) {
    struct Case {
        std::int32_t rate;
        double ms;
        int mode;
        std::size_t at;
    };
    const Case cases[] = {{705600, 10000.0, 0, 7056000},
                          {768000, 10000.0, 0, 7680000},
                          {768000, 10000.0, 5, 7680000},
                          {768000, 6000.0, 2, 4608000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.ms << " ms mode " << c.mode);
        for (bool samples : {false, true}) {
            DelayLine m(1);
            changeParameter(m, DelayLine::DelayMsId, c.ms);
            changeParameter(m, DelayLine::InterpolationId, c.mode);
            ModuleHarness harness(m, 4096, c.rate);
            std::vector<double> impulse(1, 1.0);
            harness.setInput(0, impulse);
            // Integer division rounds down to whole blocks, stopping at least 1000 samples before
            // the arrival. For 7056000 that is 1722 blocks, or 7053312 samples, and only the
            // stretch around the impulse is compared.
            harness.runBlocks((c.at - 1000) / 4096 * 4096);
            // The samples around the arrival in blocks or one at a time.
            const std::size_t start = harness.time();
            const auto out = samples ? harness.runSamples(c.at + 1000 - start) : harness.runBlocks(c.at + 1000 - start);
            // These delays are whole numbers, so the fraction is 0 and even the interpolating
            // modes return the impulse unchanged, with nothing spilling into its neighbours.
            for (std::size_t t = start; t < c.at + 1000; ++t)
                ASSERT_EQ(out.samples[0][t - start], t == c.at ? 1.0 : 0.0) << t << (samples ? " samples" : " blocks");
        }
    }
}

TEST(DelayLineTest, ClearTrigger) {
    // Immediate: the trigger sample itself is heard with delay 0.
    {
        DelayLine m(0);
        changeParameter(m, DelayLine::ImmediateClearId, 1);
        ModuleHarness harness(m, 16);
        harness.setInput(0, signalBlock(64));
        harness.setConstantInput(1, 4.0, 64);
        std::vector<double> trigger(64, 0.0);
        trigger[10] = 1.0;
        // A value just below 1 must not trigger: sample 9 still delivers the input from time 5.
        trigger[5] = 0.999;
        harness.setInput(2, trigger);
        const auto out = harness.runBlocks(32);
        EXPECT_EQ(out.samples[0][9], test::stored(signal(5)));
        // With a delay of 4, samples 10 to 13 would carry the inputs 6 to 9, which the clear at 10
        // erased. The input at 10 is written after the clear and comes out at 14.
        for (std::size_t t = 10; t < 14; ++t)
            EXPECT_EQ(out.samples[0][t], 0.0) << t;
        EXPECT_EQ(out.samples[0][14], test::stored(signal(10)));
    }
    // Deferred: silent from the trigger until the idle tick, then from an empty ring.
    {
        DelayLine m(0);
        ModuleHarness harness(m, 16);
        harness.setInput(0, signalBlock(128));
        harness.setConstantInput(1, 2.0, 128);
        std::vector<double> trigger(128, 0.0);
        trigger[6] = kNaN;
        harness.setInput(2, trigger);
        auto out = harness.runBlocks(32);
        EXPECT_EQ(out.samples[0][5], test::stored(signal(3)));
        for (std::size_t t = 6; t < 32; ++t)
            EXPECT_EQ(out.samples[0][t], 0.0) << t;
        m.onNonGuiIdle();
        out = harness.runBlocks(16);
        EXPECT_EQ(out.samples[0][0], 0.0);
        // With a delay of 2, the first two samples after the tick would read times 30 and 31,
        // which are gone. The input at time 32 is the first to be heard, at index 2.
        EXPECT_EQ(out.samples[0][2], test::stored(signal(32)));
    }
    // One sample at a time a trigger clears at once.
    {
        DelayLine m(0);
        ModuleHarness harness(m, 16);
        harness.setInput(0, signalBlock(64));
        harness.setConstantInput(1, 1.0, 64);
        std::vector<double> trigger(64, 0.0);
        trigger[8] = 1.0;
        harness.setInput(2, trigger);
        // Immediate clearing is not switched on and no idle tick follows, yet sample 8 is silent
        // and the input at 8 arrives one sample later.
        const auto out = harness.runSamples(16);
        EXPECT_EQ(out.samples[0][8], 0.0);
        EXPECT_EQ(out.samples[0][9], test::stored(signal(8)));
    }
}

// A delay of 200000 grows the ring: silence until the input reaches it.
// Huge, infinite and jumping delays stay bounded and allocate nothing.
TEST(DelayLineTest, LongDelaysGrowWithoutAllocating) {
    DelayLine m(0);
    ModuleHarness harness(m, 4096);
    std::vector<double> ones(220000, 1.0);
    harness.setInput(0, ones);
    harness.setConstantInput(1, 200000.0, 220000);
    auto out = harness.runBlocks(200000);
    for (std::size_t t = 0; t < 200000; ++t)
        ASSERT_EQ(out.samples[0][t], 0.0) << t;
    out = harness.runBlocks(8192);
    // This is time 208191, which reads the input at 8191, well after the ones began.
    EXPECT_EQ(out.samples[0][8191], 1.0);
    // Jumps between 0, the largest delay, infinity and huge negatives.
    std::vector<double> jumps(harness.time() + 4096 * 8);
    // Odd times ask for the largest delay, multiples of 6 for -1e20, and the remaining even times
    // for infinity, so the read point leaps at each sample.
    for (std::size_t t = 0; t < jumps.size(); ++t)
        jumps[t] = t % 2 ? 4194304.0 : (t % 3 ? std::numeric_limits<double>::infinity() : -1e20);
    harness.setInput(1, jumps);
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    // Counting starts after the inputs are set up, so that only allocations made while pulling
    // blocks are counted.
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

TEST(DelayLineTest, StopForgetsTheDelayedAudio) {
    DelayLine m(1);
    ModuleHarness harness(m, 64, 48000);
    harness.setInput(0, signalBlock(4096));
    harness.runBlocks(256);
    m.stop();
    m.start();
    const auto out = harness.runBlocks(64);
    for (double v : out.samples[0])
        EXPECT_EQ(v, 0.0);
}

} // namespace delay_line_test
} // namespace kestro
