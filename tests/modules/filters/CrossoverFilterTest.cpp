/*
 * Exercises a filter that splits one signal into a low and a high band, with a first-order type 0
 * and a fifth-order type 1. The run helper returns both bands for a constant or a per-sample
 * frequency, in block or one-sample form. The first order is checked through closed forms and
 * through its bands adding up to the input, the fifth order against Butterworth responses from a
 * reference script. Further tests pin down the frequency limits, when a new frequency takes
 * effect, and how the state is cleared by a frequency change or a non-finite sample.
 */
#include "modules/filters/CrossoverFilter.h"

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
namespace crossover_filter_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 48000;
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;
// In double precision the fifth-order comparison is allowed a thousand times more error than the
// first-order checks; in single precision the bounds are the same.
constexpr double kButterworthTolerance = std::is_same_v<Sample, double> ? 1e-9 : 1e-6;

// Takes a double so that a value beyond the list can be set too. The module learns of the change
// only through parameterChanged, which therefore follows setValue.
void setType(CrossoverFilter& m, double v) {
    Parameter* p = m.getParameter(CrossoverFilter::CrossoverTypeId);
    p->setValue(v);
    m.parameterChanged(CrossoverFilter::CrossoverTypeId, p);
}

// A fixed seed gives the same noise on each call, and the unsigned arithmetic wraps by definition.
// One byte of the state is scaled to -1 up to 0.9921875 in steps of 1/128, so a byte of 192 gives
// 0.5. Such values are exact in single precision.
std::vector<double> testSignal(std::size_t n) {
    std::vector<double> x(n);
    std::uint32_t s = 777;
    for (double& v : x) {
        s = s * 1103515245u + 12345u;
        v = static_cast<double>((s >> 16) & 0xff) / 128.0 - 1.0;
    }
    return x;
}

// Both bands come from the same run, so low[i] and high[i] belong to the same input sample.
struct Bands {
    std::vector<double> low, high;
};

// An empty hz leaves the frequency input unconnected; otherwise it holds one frequency per sample
// of x.
Bands run(double type, const std::vector<double>& hz, const std::vector<double>& x, bool sampleMode,
          std::int32_t block = 64) {
    CrossoverFilter m;
    setType(m, type);
    ModuleHarness h(m, block, kRate);
    h.setInput(CrossoverFilter::SignalIn, x);
    if (!hz.empty())
        h.setInput(CrossoverFilter::FrequencyIn, hz);
    auto out = sampleMode ? h.runSamples(x.size()) : h.runBlocks(x.size());
    // Both bands are brought to the length of x, so tests can index them by input sample and
    // compare whole vectors.
    out.samples[0].resize(x.size());
    out.samples[1].resize(x.size());
    return {out.samples[0], out.samples[1]};
}

Bands run(double type, double hz, const std::vector<double>& x, bool sampleMode) {
    return run(type, std::vector<double>(x.size(), hz), x, sampleMode);
}

TEST(CrossoverFilterTest, IdentityPortsAndParameter) {
    CrossoverFilter m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.CrossoverFilter");
    EXPECT_EQ(m.getTypeName(), "Crossover Filter");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    Parameter* p = m.getParameter(CrossoverFilter::CrossoverTypeId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Crossover Type");
    EXPECT_EQ(p->getMax(), 1.0);
    ModuleHarness h(m, 64, 44100);
    const auto& in = m.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].name, "Sample Input");
    EXPECT_EQ(in[1].name, "Crossover Frequency Input (Hz) [0, 22050]");
    const auto& out = m.getChannels(DirectionOutput);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "LP Output");
    EXPECT_EQ(out[1].name, "HP Output");
    // There are only types 0 and 1, so a choice of 5 reads as the last one.
    setType(m, 5);
    EXPECT_EQ(m.getType(), 1);
}

TEST(CrossoverFilterTest, FirstOrderBandsSumToTheInput) {
    const std::vector<double> x = testSignal(1024);
    // The low band is half of the input plus an all-pass of it, and the high band half of the
    // difference, so the all-pass part cancels in the sum at any coefficient. That is why
    // frequencies beyond half the rate can be in the list.
    for (const double hz : {0.0, 100.0, 1000.0, 12000.0, 23000.0, 40000.0}) {
        for (const bool sampleMode : {false, true}) {
            const Bands b = run(0, hz, x, sampleMode);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(b.low[i] + b.high[i], x[i], kTolerance) << hz << " Hz, sample " << i;
        }
    }
}

// At a quarter of the rate the coefficient is 0: the bands are the half sum
// and half difference of two neighbouring samples. Unconnected (0 Hz) it is
// the polynomial at u = -0.5.
TEST(CrossoverFilterTest, FirstOrderCoefficientClosedForms) {
    const std::vector<double> x = testSignal(256);
    const Bands b = run(0, 12000.0, x, false);
    // Starts at 1 because the closed form needs the sample before.
    for (std::size_t i = 1; i < x.size(); ++i) {
        ASSERT_NEAR(b.low[i], 0.5 * (x[i] + x[i - 1]), kTolerance) << i;
        ASSERT_NEAR(b.high[i], 0.5 * (x[i] - x[i - 1]), kTolerance) << i;
    }
    std::vector<double> impulse(64, 0.0);
    impulse[0] = 1.0;
    const Bands u = run(0, {}, impulse, false);
    // For a unit impulse the first low sample is half of 1 plus the coefficient: 0.5 - 0.49336775
    // = 0.00663225.
    EXPECT_NEAR(u.low[0], 0.5 + 0.5 * -0.98673550175, 1e-7);
}

// Blocks read the first-order frequency on samples 0, 8, 16, ...
TEST(CrossoverFilterTest, FirstOrderReadsTheFrequencyEveryEightSamples) {
    const std::vector<double> x = testSignal(128);
    std::vector<double> steady(128, 1000.0), wobble = steady, late = steady;
    for (std::size_t i = 9; i < 16; ++i)
        wobble[i] = 9000.0;
    // One sample more than wobble: sample 16 is where the block form reads again, so this change
    // is seen, while one confined to 9 to 15 falls between the reads at 8 and 16.
    for (std::size_t i = 9; i < 17; ++i)
        late[i] = 9000.0;
    EXPECT_EQ(run(0, wobble, x, false).low, run(0, steady, x, false).low);
    EXPECT_NE(run(0, late, x, false).low, run(0, steady, x, false).low);
    EXPECT_NE(run(0, wobble, x, true).low, run(0, steady, x, true).low);
}

// The fifth-order pair against scipy's fifth-order Butterworth low and high
// passes at the same frequency: the low band equals it, the high band equals
// it up to its sign.
TEST(CrossoverFilterTest, FifthOrderMatchesButterworth) {
    // The impulse response describes a linear filter completely, so one impulse compares the whole
    // filter with the reference.
    std::vector<double> x(4096, 0.0);
    x[0] = 1.0;
    const double frequencies[] = {200.0, 1000.0, 5000.0, 15000.0};
    std::string kind = "crossover5";
    for (const double hz : frequencies)
        kind += " " + std::to_string(hz);
    const std::size_t n = x.size();
    // Each frequency takes 2 * 4096 values, the low band first and then the high. For the third
    // frequency, low starts at 16384 and high at 20480.
    const std::vector<double> want = test::runScript(x, kRate, kind, 2 * n * std::size(frequencies));
    ASSERT_FALSE(want.empty()) << "the reference script did not run";
    for (std::size_t k = 0; k < std::size(frequencies); ++k) {
        SCOPED_TRACE(testing::Message() << frequencies[k] << " Hz");
        const double* low = want.data() + 2 * n * k;
        const double* high = low + n;
        for (const bool sampleMode : {false, true}) {
            const Bands b = run(1, frequencies[k], x, sampleMode);
            // The sign is settled once from the first sample and then held for the whole band, so
            // a sign that flips along the way still fails.
            const double sign = b.high[0] * high[0] < 0 ? -1.0 : 1.0;
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_NEAR(b.low[i], low[i], kButterworthTolerance) << i;
                ASSERT_NEAR(sign * b.high[i], high[i], kButterworthTolerance) << i;
            }
        }
    }
}

// From half the rate on both types work one hertz below it; below 0.25 Hz
// the fifth order works at 0.25 Hz.
TEST(CrossoverFilterTest, FrequencyLimits) {
    const std::vector<double> x = testSignal(512);
    // Only the fifth order has a lower limit, and NaN ends up there as well. Both types share the
    // upper limit, 24000 - 1 = 23999 at this rate.
    const struct {
        double type, hz, as;
    } cases[] = {{0, 24000, 23999}, {0, 1e12, 23999}, {1, 24000, 23999}, {1, 30000, 23999},
                 {1, 0, 0.25},      {1, -50, 0.25},    {1, std::nan(""), 0.25}};
    for (const auto& c : cases) {
        const Bands got = run(c.type, c.hz, x, false);
        const Bands as = run(c.type, c.as, x, false);
        EXPECT_EQ(got.low, as.low) << c.type << " " << c.hz;
        EXPECT_EQ(got.high, as.high) << c.type << " " << c.hz;
    }
}

// Every change of the fifth-order frequency restarts from silence; a
// constant one never does.
TEST(CrossoverFilterTest, AFifthOrderFrequencyChangeRestartsTheFilter) {
    const std::vector<double> x = testSignal(256);
    std::vector<double> hz(256, 1000.0);
    // The change falls on a block boundary, 128 = 2 * 64, so the second half can be compared
    // exactly with a new filter that is given only x from 128 on.
    std::fill(hz.begin() + 128, hz.end(), 3000.0);
    const Bands b = run(1, hz, x, false);
    const Bands fresh = run(1, 3000.0, std::vector<double>(x.begin() + 128, x.end()), false);
    for (std::size_t i = 0; i < 128; ++i)
        ASSERT_EQ(b.low[128 + i], fresh.low[i]) << i;
    // 0.1 Hz is held at 0.25 Hz. If the module compared the raw input with the limited value, it
    // would see a change again and again and keep restarting, and the output would differ from the
    // steady 0.25 Hz run.
    const Bands whole = run(1, 0.1, x, false);
    const Bands tiny = run(1, 0.25, x, false);
    EXPECT_EQ(whole.low, tiny.low);
}

TEST(CrossoverFilterTest, ANonFiniteStateIsClearedAfterTheBlockOrSample) {
    for (const double type : {0.0, 1.0}) {
        for (const bool sampleMode : {false, true}) {
            std::vector<double> x(256, 0.0);
            x[5] = std::nan("");
            const Bands b = run(type, 1000.0, x, sampleMode);
            // The one-sample form has to be clean right after the bad sample at 5, the block form
            // from the next block at 64. The rest of the input is zero, so a cleared state gives
            // exact zeros.
            for (std::size_t i = sampleMode ? 6 : 64; i < x.size(); ++i)
                ASSERT_TRUE(b.low[i] == 0.0 && b.high[i] == 0.0) << type << " " << i;
        }
    }
}

TEST(CrossoverFilterTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    for (const double type : {0.0, 1.0}) {
        CrossoverFilter m;
        setType(m, type);
        ModuleHarness h(m, 64, kRate);
        h.setInput(CrossoverFilter::SignalIn, testSignal(640));
        std::vector<double> hz(640);
        // The frequency rises by 1 Hz with each sample, so the fifth order has to restart over and
        // over within the counted blocks, and that work must not allocate either.
        for (std::size_t i = 0; i < hz.size(); ++i)
            hz[i] = 500.0 + static_cast<double>(i);
        h.setInput(CrossoverFilter::FrequencyIn, hz);
        h.pullBlock();
        test::AllocationCounter counter;
        for (int b = 0; b < 9; ++b)
            h.pullBlock();
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace crossover_filter_test
} // namespace kestro
