#include "modules/basic/AllpassFilter.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace kestro {
namespace allpass_filter_test {

using test::ModuleHarness;

enum Input : std::uint32_t { Signal = 0, Delay = 1 };

// Float samples round every output.
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;

void setCoefficient(AllpassFilter& m, double g) {
    Parameter* p = m.getParameter(AllpassFilter::CoefficientId);
    p->setValue(g);
    m.parameterChanged(AllpassFilter::CoefficientId, p);
}

std::vector<double> impulse(std::size_t n, std::size_t at = 0) {
    std::vector<double> x(n, 0.0);
    x[at] = 1.0;
    return x;
}

TEST(AllpassFilterTest, IdentityPortsAndParameter) {
    AllpassFilter m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.AllpassFilter");
    EXPECT_EQ(m.getTypeName(), "Allpass Filter");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    Parameter* g = m.getParameter(AllpassFilter::CoefficientId);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getName(), "Allpass coefficient");
    EXPECT_EQ(g->getType(), TypeDouble);
    EXPECT_EQ(g->getGuiKind(), GuiSlider);
    EXPECT_TRUE(g->isExported() && g->getFlagB());
    double v = 0;
    g->getValue(v);
    EXPECT_EQ(v, 0.5);
    EXPECT_EQ(g->getMin(), 0.0);
    EXPECT_EQ(g->getMax(), 1.0);
    EXPECT_EQ(g->getStep(), 0.01);
    EXPECT_EQ(g->getUnit(), "%");
    EXPECT_EQ(g->getPrecision(), 3);
    EXPECT_EQ(g->getCurve(), CurveLinear);
    EXPECT_EQ(m.getParameter(1), nullptr);

    ModuleHarness h(m);
    EXPECT_EQ(m.getBufferLength(), 48000);
    const auto& in = m.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].name, "Sample Input Channel 1");
    EXPECT_EQ(in[1].name, "delay time (ms) [0, 1000]");
    ASSERT_EQ(m.getChannels(DirectionOutput).size(), 1u);
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Sample Output Channel 1");

    AllpassFilter variant(0);
    EXPECT_EQ(variant.getTypeId(), "com.kestro.AllpassFilter");
}

// With a delay of N samples the impulse response is -1 at 0 and g^(k-1) at
// k x N, zero elsewhere.
TEST(AllpassFilterTest, ImpulseResponseMatchesTheClosedForm) {
    struct Case {
        double g;
        double delayMs;
        std::size_t n;
    };
    const Case cases[] = {{0.5, 1.0, 48}, {0.9, 1.0, 48}, {0.99, 0.5, 24}, {1.0, 2.5, 120}, {0.0, 1.0, 48}};
    constexpr std::size_t kLength = 4096;
    for (const Case& c : cases) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "g " << c.g << ", N " << c.n << (sampleMode ? ", sample mode" : ""));
            AllpassFilter m;
            setCoefficient(m, c.g);
            ModuleHarness h(m, 64, 48000);
            h.setInput(Signal, impulse(kLength));
            h.setConstantInput(Delay, c.delayMs, kLength);
            const auto y = sampleMode ? h.runSamples(kLength).samples[0] : h.runBlocks(kLength).samples[0];
            EXPECT_EQ(m.getDelayLength(), static_cast<std::int32_t>(c.n));
            for (std::size_t i = 0; i < kLength; ++i) {
                double want = 0.0;
                if (i == 0)
                    want = -1.0;
                else if (i % c.n == 0)
                    want = std::pow(c.g, static_cast<double>(i / c.n - 1));
                ASSERT_NEAR(y[i], want, kTolerance) << i;
            }
        }
    }
}

// A NaN or infinite input sample reaches the output once (the direct path),
// but the line keeps 0 in its place: an impulse later has its plain response.
TEST(AllpassFilterTest, ANonFiniteInputDoesNotStayInTheLine) {
    const double inf = std::numeric_limits<double>::infinity();
    constexpr std::size_t kLength = 1024;
    constexpr std::size_t kAt = 100;
    constexpr std::size_t kN = 48;  // 1 ms at 48 kHz
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        for (const double g : {0.5, 0.0}) {
            for (const bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << bad << ", g " << g << (sampleMode ? ", sample mode" : ""));
                AllpassFilter m;
                setCoefficient(m, g);
                ModuleHarness h(m, 64, 48000);
                std::vector<double> x = impulse(kLength, kAt);
                x[5] = bad;
                h.setInput(Signal, x);
                h.setConstantInput(Delay, 1.0, kLength);
                const auto y = sampleMode ? h.runSamples(kLength).samples[0] : h.runBlocks(kLength).samples[0];
                for (std::size_t i = 6; i < kLength; ++i) {
                    double want = 0.0;
                    if (i == kAt)
                        want = -1.0;
                    else if (i > kAt && (i - kAt) % kN == 0)
                        want = std::pow(g, static_cast<double>((i - kAt) / kN - 1));
                    ASSERT_NEAR(y[i], want, kTolerance) << i;
                }
            }
        }
    }
}

// A coefficient beyond 0 to 1 (loading, OSC and links do not clamp it)
// filters as the nearest end, NaN as 0: the impulse response of the end's
// closed form (-1 at 0, g^(k-1) at k x 48), not a line that grows until it
// overflows (1.5 gave 5e175 within the second).
TEST(AllpassFilterTest, ACoefficientBeyondItsRangeFiltersAsItsEnd) {
    const struct {
        double g, asG;
    } cases[] = {{1.5, 1.0}, {1.01, 1.0}, {-1.5, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    constexpr std::size_t kLength = 48000;
    constexpr std::size_t kN = 48;  // 1 ms at 48 kHz
    for (const auto& c : cases) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "g " << c.g << (sampleMode ? ", sample mode" : ""));
            AllpassFilter m;
            setCoefficient(m, c.g);
            ModuleHarness h(m, 64, 48000);
            h.setInput(Signal, impulse(kLength));
            h.setConstantInput(Delay, 1.0, kLength);
            const auto y = sampleMode ? h.runSamples(kLength).samples[0] : h.runBlocks(kLength).samples[0];
            for (std::size_t i = 0; i < kLength; ++i) {
                double want = 0.0;
                if (i == 0)
                    want = -1.0;
                else if (i % kN == 0)
                    want = std::pow(c.asG, static_cast<double>(i / kN - 1));
                ASSERT_NEAR(y[i], want, kTolerance) << i;
            }
        }
    }
}

TEST(AllpassFilterTest, ZeroCoefficientAndTwoSampleDelay) {
    AllpassFilter m;
    setCoefficient(m, 0.0);
    ModuleHarness h(m, 16);
    std::vector<double> x(64);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<double>(i * i % 17) - 8.0;
    h.setInput(Signal, x);  // the delay input reads 0 ms: 2 samples
    const auto y = h.runBlocks(64).samples[0];
    EXPECT_EQ(m.getDelayLength(), 2);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], (i >= 2 ? x[i - 2] : 0.0) - x[i]) << i;
}

TEST(AllpassFilterTest, DelayLengthFromTheDelayInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int32_t rate;
        double ms;
        std::int32_t length;
    };
    const Case cases[] = {
        {48000, 0.0, 2},     {48000, -5.0, 2},    {48000, 0.02, 2},       {48000, 1.0, 48},
        {48000, 999.99, 47999}, {48000, 1000.0, 47999}, {48000, 1e300, 47999}, {44100, 10.0, 441},
        {48000, std::numeric_limits<double>::infinity(), 47999}, {48000, -std::numeric_limits<double>::infinity(), 2},
        {48000, nan, 0},  // never set: still the length after construction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms");
        AllpassFilter m;
        ModuleHarness h(m, 16, c.rate);
        h.setConstantInput(Delay, c.ms, 16);
        h.runBlocks(16);
        EXPECT_EQ(m.getDelayLength(), c.length);
    }
    // A NaN delay later leaves the length alone.
    AllpassFilter m;
    ModuleHarness h(m, 16);
    std::vector<double> delay(32, 1.0);
    std::fill(delay.begin() + 16, delay.end(), nan);
    h.setInput(Delay, delay);
    h.runBlocks(32);
    EXPECT_EQ(m.getDelayLength(), 48);
}

// Blocks read the delay input on samples 0, 8, 16, ... only.
TEST(AllpassFilterTest, BlocksReadTheDelayEveryEightSamples) {
    std::vector<double> x(96);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.37 * static_cast<double>(i));
    auto run = [&](std::size_t from, std::size_t to, bool sampleMode) {
        AllpassFilter m;
        ModuleHarness h(m, 32);
        std::vector<double> delay(96, 0.25);  // 12 samples
        for (std::size_t i = from; i < to; ++i)
            delay[i] = 0.0;                   // 2 samples
        h.setInput(Signal, x);
        h.setInput(Delay, delay);
        return sampleMode ? h.runSamples(96).samples[0] : h.runBlocks(96).samples[0];
    };
    const auto steady = run(0, 0, false);
    // A change that is back before sample 8 is never seen.
    EXPECT_EQ(run(3, 8, false), steady);
    EXPECT_EQ(run(9, 16, false), steady);
    // One that is still there at sample 8 is taken from sample 8 on.
    const auto taken = run(3, 9, false);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(taken[i], steady[i]) << i;
    EXPECT_NE(taken, steady);
    // Sample mode reads it on every sample.
    EXPECT_NE(run(3, 8, true), steady);
    EXPECT_EQ(run(0, 0, true), steady);
}

TEST(AllpassFilterTest, StartSilencesTheBuffer) {
    AllpassFilter m;
    ModuleHarness h(m, 64);
    h.setInput(Signal, impulse(64));
    h.setConstantInput(Delay, 1.0, 1000);
    h.runBlocks(64);
    m.stop();
    m.start();
    const auto y = h.runBlocks(256).samples[0];
    for (double v : y)
        ASSERT_EQ(v, 0.0);
}

TEST(AllpassFilterTest, CoefficientChangesAtTheNextBlock) {
    AllpassFilter m;
    ModuleHarness h(m, 64);
    h.setInput(Signal, impulse(64));
    h.setConstantInput(Delay, 0.0, 1000);
    EXPECT_EQ(h.runBlocks(64).samples[0][2], 1.0);
    setCoefficient(m, 0.25);
    // The impulse circulates in the 2-sample buffer, losing a factor 0.5 per
    // round; the value read now was stored with 0.5, the next with 0.25.
    const auto y = h.runBlocks(4).samples[0];
    EXPECT_EQ(y[0], std::ldexp(1.0, -31));
    EXPECT_EQ(y[2], std::ldexp(1.0, -33));
}

// The buffer is remade for the new rate. A delay input that happens to
// equal the value it was last compared with must not keep a length of the
// old rate, which would reach past the smaller buffer.
TEST(AllpassFilterTest, ContextChangeRemakesTheBufferAndTheLength) {
    AllpassFilter m;
    ModuleHarness h(m, 64, 48000);
    std::vector<double> delay(64, 1000.0);
    delay.resize(64 + 4096, -1.0);
    h.setInput(Delay, delay);
    h.setInput(Signal, std::vector<double>(64 + 4096, 0.5));
    h.runBlocks(64);
    EXPECT_EQ(m.getDelayLength(), 47999);
    h.changeContext(64, 8000);
    EXPECT_EQ(m.getBufferLength(), 8000);
    EXPECT_LT(m.getDelayLength(), 8000);
    const auto y = h.runBlocks(4096).samples[0];
    EXPECT_EQ(m.getDelayLength(), 2);
    for (double v : y)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(AllpassFilterTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    AllpassFilter m;
    ModuleHarness h(m, 64);
    std::vector<double> delay(640);
    for (std::size_t i = 0; i < delay.size(); ++i)
        delay[i] = static_cast<double>(i % 50);
    h.setInput(Delay, delay);
    h.setInput(Signal, impulse(640));
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace allpass_filter_test
} // namespace kestro
