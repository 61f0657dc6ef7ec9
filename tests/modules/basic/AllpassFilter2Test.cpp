#include "modules/basic/AllpassFilter2.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace kestro {
namespace allpass_filter2_test {

using test::ModuleHarness;

enum Input : std::uint32_t { Signal = 0, Delay = 1 };

constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> impulse(std::size_t n, std::size_t at = 0) {
    std::vector<double> x(n, 0.0);
    x[at] = 1.0;
    return x;
}

void idle(ModuleHarness& h) {
    for (GuiIdleListener* l : h.context().guiIdle)
        l->OnIdle(0.0);
}

// The impulse response for a constant delay D, from closed forms: the
// Catmull-Rom weights of the four points around the input f samples ago,
// each followed by the first-order allpass (h + z^-1) / (1 + h z^-1),
// whose own impulse response is h, then (1 - h^2)(-h)^(m-1).
std::vector<double> expectedResponse(double delay, std::size_t length) {
    const double e = std::isnan(delay) ? 1.0 : std::max(delay, 1.0);
    const auto f = static_cast<std::size_t>(e);
    const double t = e - static_cast<double>(f);
    const double weights[4] = {
        0.5 * (-t + 2 * t * t - t * t * t),           // input f - 1 samples ago
        0.5 * (2 - 5 * t * t + 3 * t * t * t),        // f samples ago
        0.5 * (t + 4 * t * t - 3 * t * t * t),        // f + 1
        0.5 * (-t * t + t * t * t),                   // f + 2
    };
    const double q = std::isfinite(delay) ? delay - std::trunc(delay) : 0.0;
    const double T = q + 1 < 0.5 ? q + 2 : q + 1;
    const double h = (1 - T) / (1 + T);
    auto allpass = [h](std::size_t m) { return m == 0 ? h : (1 - h * h) * std::pow(-h, static_cast<double>(m - 1)); };
    std::vector<double> y(length, 0.0);
    for (int j = 0; j < 4; ++j) {
        const std::size_t at = f - 1 + static_cast<std::size_t>(j);
        for (std::size_t n = at; n < length; ++n)
            y[n] += weights[j] * allpass(n - at);
    }
    return y;
}

TEST(AllpassFilter2Test, IdentityAndPorts) {
    AllpassFilter2 m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.AllpassFilter2");
    EXPECT_EQ(m.getTypeName(), "Allpass Filter 2");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    ParameterList all;
    m.getParameters(all);
    EXPECT_EQ(all.size(), 8u);  // the standard ones only
    EXPECT_EQ(m.getDelayLineSize(), 0u);

    ModuleHarness h(m);
    EXPECT_EQ(m.getDelayLineSize(), 131072u);
    const auto& in = m.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].name, "Sample Input Channel 1");
    EXPECT_EQ(in[1].name, "Delay Length (in samples) [0, 65535]");
    ASSERT_EQ(m.getChannels(DirectionOutput).size(), 1u);
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Sample Output Channel 1");
    // Registered for the idle callback that grows the line.
    EXPECT_EQ(std::count(h.context().guiIdle.begin(), h.context().guiIdle.end(), &m), 1);
}

TEST(AllpassFilter2Test, IdleRegistrationFollowsTheModule) {
    test::FakeVorbelContext first, second;
    {
        AllpassFilter2 m;
        ASSERT_TRUE(m.init(&first, first.getDSPInfo()));
        EXPECT_EQ(first.guiIdle, std::vector<GuiIdleListener*>{&m});
        // Attached to another instance: the registration moves along.
        m.freeChannels();
        ASSERT_TRUE(m.init(&second, second.getDSPInfo()));
        EXPECT_TRUE(first.guiIdle.empty());
        EXPECT_EQ(second.guiIdle, std::vector<GuiIdleListener*>{&m});
    }
    EXPECT_TRUE(second.guiIdle.empty());
}

TEST(AllpassFilter2Test, ImpulseResponseMatchesTheClosedForm) {
    // Fractional delays, integer ones, delays below 1 (read as 1, with the
    // raw fraction in the allpass) and the fraction below -0.5.
    const double delays[] = {10.3, 5.75, 2.5, 100.9, 1.0, 7.0, 0.4, 1.01, -0.3, -0.8, 65535.5, kNaN};
    constexpr std::size_t kLength = 4096;
    for (const double d : delays) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "delay " << d << (sampleMode ? ", sample mode" : ""));
            const double delay = static_cast<Sample>(d);  // what the input carries
            const std::size_t length = d > 60000 ? 65536 + 64 : kLength;
            AllpassFilter2 m;
            ModuleHarness h(m, 64);
            h.setInput(Signal, impulse(length));
            h.setConstantInput(Delay, delay, length);
            const auto y = sampleMode ? h.runSamples(length).samples[0] : h.runBlocks(length).samples[0];
            const auto want = expectedResponse(delay, length);
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_NEAR(y[i], want[i], kTolerance) << i;
        }
    }
}

// An integer delay D: t = 0 and h = 0, so the output is the input D + 1
// samples ago, exactly.
TEST(AllpassFilter2Test, IntegerDelayIsAPlainDelayByOneMore) {
    for (const double d : {1.0, 3.0, 64.0, 1000.0}) {
        SCOPED_TRACE(d);
        AllpassFilter2 m;
        ModuleHarness h(m, 64);
        std::vector<double> x(2048);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<double>((i * 7919) % 101) - 50.0;
        h.setInput(Signal, x);
        h.setConstantInput(Delay, d, x.size());
        const auto y = h.runBlocks(x.size()).samples[0];
        const auto lag = static_cast<std::size_t>(d) + 1;
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(y[i], i >= lag ? x[i - lag] : 0.0) << i;
    }
}

TEST(AllpassFilter2Test, LabelledDelaysNeverGrowTheLine) {
    AllpassFilter2 m;
    ModuleHarness h(m, 256);
    h.setConstantInput(Delay, 65535.0, 4096);
    h.runBlocks(4096);
    idle(h);
    h.runBlocks(256);
    EXPECT_EQ(m.getDelayLineSize(), 131072u);
}

// A longer delay asks for a larger line; the idle callback makes it and the
// next block takes it, starting from zeros.
TEST(AllpassFilter2Test, LongDelayGrowsTheLineOffTheRenderThread) {
    AllpassFilter2 m;
    ModuleHarness h(m, 256);
    const std::size_t total = 1024 + 200001 + 512;
    std::vector<double> x(total, 0.0);
    x[10] = 1.0;    // lost with the old line
    x[1024] = 1.0;  // written into the new one
    h.setInput(Signal, x);
    h.setConstantInput(Delay, 200000.0, total);
    auto y = h.runBlocks(512).samples[0];
    EXPECT_EQ(m.getDelayLineSize(), 131072u);  // asked, not made
    idle(h);
    EXPECT_EQ(m.getDelayLineSize(), 131072u);
    const auto rest = h.runBlocks(total - 512).samples[0];
    EXPECT_EQ(m.getDelayLineSize(), 262144u);
    y.insert(y.end(), rest.begin(), rest.end());
    for (std::size_t i = 0; i < total; ++i)
        ASSERT_EQ(y[i], i == 1024 + 200001 ? 1.0 : 0.0) << i;
    idle(h);  // frees the old line
    h.runBlocks(256);
    EXPECT_EQ(m.getDelayLineSize(), 262144u);
}

TEST(AllpassFilter2Test, GrowthIsBounded) {
    for (const double d : {1e12, 1e300, kInf, 4294967296.0 * 3 + 5}) {
        SCOPED_TRACE(d);
        AllpassFilter2 m;
        ModuleHarness h(m, 64);
        h.setInput(Signal, std::vector<double>(1024, 0.25));
        h.setConstantInput(Delay, d, 1024);
        for (int round = 0; round < 4; ++round) {
            const auto y = h.runBlocks(256).samples[0];
            for (double v : y)
                ASSERT_TRUE(std::isfinite(v));
            idle(h);
        }
        EXPECT_EQ(m.getDelayLineSize(), AllpassFilter2::kMaxSize);
    }
}

// A delay that is not a number counts as 1 and has no fraction; an
// infinite one reads the farthest position; neither poisons the feedback.
TEST(AllpassFilter2Test, DelaysThatAreNotFiniteKeepTheOutputFinite) {
    for (const double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        AllpassFilter2 m;
        ModuleHarness h(m, 64);
        std::vector<double> delay(512, 2.5);
        std::fill(delay.begin() + 100, delay.begin() + 200, bad);
        std::vector<double> x(512);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(0.1 * static_cast<double>(i));
        h.setInput(Signal, x);
        h.setInput(Delay, delay);
        const auto y = h.runBlocks(512).samples[0];
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_TRUE(std::isfinite(y[i])) << i;
        EXPECT_NE(y[500], 0.0);
    }
}

// A NaN or infinite input sample enters the line as silence, so the
// allpass's feedback never takes it up: an impulse later has its plain
// response, and nothing before it sounds.
TEST(AllpassFilter2Test, ANonFiniteInputEntersTheLineAsSilence) {
    constexpr std::size_t kLength = 1024;
    constexpr std::size_t kAt = 100;
    for (const double bad : {kNaN, kInf, -kInf}) {
        for (const double delay : {2.5, 7.0, 10.3}) {
            for (const bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << bad << ", delay " << delay << (sampleMode ? ", sample mode" : ""));
                AllpassFilter2 m;
                ModuleHarness h(m, 64);
                std::vector<double> x = impulse(kLength, kAt);
                x[5] = bad;
                h.setInput(Signal, x);
                h.setConstantInput(Delay, delay, kLength);
                const auto y = sampleMode ? h.runSamples(kLength).samples[0] : h.runBlocks(kLength).samples[0];
                const auto want = expectedResponse(delay, kLength - kAt);
                for (std::size_t i = 0; i < kLength; ++i)
                    ASSERT_NEAR(y[i], i < kAt ? 0.0 : want[i - kAt], kTolerance) << i;
            }
        }
    }
}

// Input samples near the largest double are finite and enter the line, but
// the cubic overflows on them. The allpass's feedback keeps nothing that is
// not finite: the output decays to silence again (the tail of 1e308 falls
// below 1e-13 within 700 samples at these fractions) and an impulse later
// has its plain response.
TEST(AllpassFilter2Test, HugeInputSamplesLeaveTheFeedbackWithTheLine) {
    constexpr std::size_t kLength = 2048;
    constexpr std::size_t kAt = 1024;
    const double largest = std::numeric_limits<double>::max();
    for (const double huge : {1e308, -1e308, largest}) {
        for (const double d : {2.5, 10.3, 100.9}) {
            const double delay = static_cast<Sample>(d);  // what the input carries
            for (const bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << huge << ", delay " << delay << (sampleMode ? ", sample mode" : ""));
                AllpassFilter2 m;
                ModuleHarness h(m, 64);
                std::vector<double> x = impulse(kLength, kAt);
                std::fill(x.begin() + 5, x.begin() + 9, huge);
                h.setInput(Signal, x);
                h.setConstantInput(Delay, delay, kLength);
                const auto y = sampleMode ? h.runSamples(kLength).samples[0] : h.runBlocks(kLength).samples[0];
                const auto want = expectedResponse(delay, kLength - kAt);
                for (std::size_t i = 800; i < kLength; ++i)
                    ASSERT_NEAR(y[i], i < kAt ? 0.0 : want[i - kAt], kTolerance) << i;
            }
        }
    }
}

TEST(AllpassFilter2Test, StopDropsTheLineAndStartMakesAFreshOne) {
    AllpassFilter2 m;
    ModuleHarness h(m, 64);
    h.setInput(Signal, impulse(4096));
    h.setConstantInput(Delay, 10.3, 4096);
    const auto first = h.runBlocks(64).samples[0];
    m.stop();
    EXPECT_EQ(m.getDelayLineSize(), 0u);
    // A block without a line is silent.
    const auto silent = h.runBlocks(64).samples[0];
    EXPECT_EQ(silent, std::vector<double>(64, 0.0));
    m.start();
    EXPECT_EQ(m.getDelayLineSize(), 131072u);
    // Everything from before is gone: the same impulse gives the same answer.
    h.setInput(Signal, impulse(4096, 128));
    EXPECT_EQ(h.runBlocks(64).samples[0], first);

    // A grown line is dropped as well; the next starts at the initial size.
    h.setConstantInput(Delay, 300000.0, 4096);
    h.runBlocks(64);
    idle(h);
    h.runBlocks(64);
    EXPECT_EQ(m.getDelayLineSize(), 524288u);
    m.stop();
    m.start();
    EXPECT_EQ(m.getDelayLineSize(), 131072u);
}

TEST(AllpassFilter2Test, SampleModeMatchesBlocks) {
    std::vector<double> x(700), delay(700);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = std::cos(0.05 * static_cast<double>(i * i % 97));
        delay[i] = 3.0 + 40.0 * (0.5 + 0.5 * std::sin(0.01 * static_cast<double>(i))) - (i % 5 == 0 ? 9.6 : 0.0);
    }
    AllpassFilter2 a, b;
    ModuleHarness ha(a, 32), hb(b, 32);
    for (ModuleHarness* h : {&ha, &hb}) {
        h->setInput(Signal, x);
        h->setInput(Delay, delay);
    }
    EXPECT_EQ(ha.runBlocks(x.size()).samples, hb.runSamples(x.size()).samples);
}

TEST(AllpassFilter2Test, NoAllocationOnTheRenderThreadEvenWhenGrowing) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    AllpassFilter2 m;
    ModuleHarness h(m, 64);
    h.setInput(Signal, impulse(64 * 20));
    h.setConstantInput(Delay, 12.5, 64 * 10);
    h.pullBlock();
    {
        test::AllocationCounter counter;
        for (int b = 0; b < 9; ++b)
            h.pullBlock();
        EXPECT_EQ(counter.count(), 0u);
    }
    h.setConstantInput(Delay, 150000.0, 64 * 40);
    {
        test::AllocationCounter counter;
        h.pullBlock();  // asks for growth
        EXPECT_EQ(counter.count(), 0u);
    }
    idle(h);
    test::AllocationCounter counter;
    h.pullBlock();  // swaps
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(m.getDelayLineSize(), 262144u);
}

} // namespace allpass_filter2_test
} // namespace kestro
