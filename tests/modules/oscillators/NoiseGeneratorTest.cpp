/*
 * Checks the noise module by its output: the pink type against a table and its spectrum, the white
 * and high-passed triangular types by their statistics, and the triangular type against a
 * recurrence fed by the same random draws. Each test builds a module, wraps it in a harness, picks
 * the type through setType where it needs one, and reads output channel 0. White and triangular
 * runs are repeatable through seedRandom, while pink values come from a seed shared by the whole
 * process, which decides how pink can be tested. The triggered variant, constructed with 1, is
 * checked for holding its value between triggers.
 */
#include "modules/oscillators/NoiseGenerator.h"
#include "modules/oscillators/PinkNoiseState.h"

#include "engine/dsp/ModuleRandom.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <type_traits>
#include <vector>

namespace kestro {
namespace noise_generator_test {

using test::ModuleHarness;

// Picks the tolerance where exact values are compared: 1e-15 when Sample is double, 1e-7 when it
// is not, to leave room for single-precision rounding.
constexpr bool kDouble = std::is_same_v<Sample, double>;

// The first pink values from the seed 22222, worked out with numpy
// (noise_reference.py checks this table).
constexpr double kPinkFromFreshSeed[] = {
    0.08211570066564224, -0.052521133422851564, -0.006727891809800092, 0.09652005363913144,
    -0.03986115175134995, 0.013959054385914521, 0.05643411524155561, 0.14631296045639935,
    0.06408336863798253, -0.0692458433263442, 0.045432909797219666, 0.05444835214053883,
    0.03930823382209329, 0.05326128566966337, -0.015165396297679228, 0.059848538567038145,
    0.06765937805175781, 0.08416732339298023, 0.0446572135476505, 0.09489814533906825,
    0.07113613801843979, 0.22539181428797103, 0.3304319381713867, 0.10536898444680606,
    0.14571985356947956, 0.0789520263671875, 0.12409748750574448, 0.06338024139404297,
    0.15531704846550437, 0.29151736988740806, 0.08380425397087546, 0.08519243352553424,
    0.26630094191607306, 0.2583699394674862, 0.22284423603731043, 0.12220401763916015,
    0.1325968910666073, -0.019297218322753905, 0.016472547194536995, 0.03511496151194853,
};

void setType(NoiseGenerator& m, int type) {
    Parameter* p = m.getParameter(NoiseGenerator::NoiseTypeId);
    // The value is stored before the module is notified, so that parameterChanged finds the new
    // type in p.
    p->setValue(static_cast<double>(type));
    m.parameterChanged(NoiseGenerator::NoiseTypeId, p);
}

double mean(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x)
        s += v;
    return s / static_cast<double>(x.size());
}

// Correlation of x with itself lag samples later (lag 0 gives the variance).
double autocovariance(const std::vector<double>& x, std::size_t lag) {
    // The mean of the whole series is taken from both factors, and the sum is divided by the
    // number of pairs, x.size() - lag. The lag must be smaller than the size, or that unsigned
    // difference is zero or wraps.
    const double m = mean(x);
    double s = 0.0;
    for (std::size_t i = lag; i < x.size(); ++i)
        s += (x[i] - m) * (x[i - lag] - m);
    return s / static_cast<double>(x.size() - lag);
}

// Mean power of the bins from lowHz to highHz, Hann-windowed segments.
double bandPower(const std::vector<double>& x, double rate, double lowHz, double highHz) {
    constexpr std::size_t kSegment = 4096;
    // A frequency becomes a bin index by truncation. At 48000 Hz a bin is about 11.72 Hz wide, so
    // 100 to 200 Hz gives bins 8 to 16 and 1000 to 2000 Hz gives bins 85 to 169; last is excluded.
    const auto first = static_cast<std::size_t>(lowHz * kSegment / rate);
    const auto last = static_cast<std::size_t>(highHz * kSegment / rate);
    double power = 0.0;
    // Segments do not overlap, and a remainder shorter than 4096 samples is left out.
    for (std::size_t start = 0; start + kSegment <= x.size(); start += kSegment) {
        for (std::size_t k = first; k < last; ++k) {
            std::complex<double> sum = 0.0;
            for (std::size_t i = 0; i < kSegment; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kSegment);
                sum += w * x[start + i] * std::polar(1.0, -2.0 * std::numbers::pi * k * i / kSegment);
            }
            power += std::norm(sum);
        }
    }
    // Dividing by the number of bins makes bands of different width comparable. The sum over
    // segments is not averaged, so only ratios between results from equally long signals mean
    // anything. The band must span at least one bin, or this divides by zero.
    return power / static_cast<double>(last - first);
}

TEST(NoiseGeneratorTest, IdentityPortsAndParameter) {
    NoiseGenerator free;
    EXPECT_EQ(free.getTypeId(), "com.kestro.Noise");
    EXPECT_EQ(free.getTypeName(), "Noise");
    EXPECT_EQ(free.getCapabilities(), 124 | 128);
    const Parameter* p = free.getParameter(NoiseGenerator::NoiseTypeId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Noise Type");
    EXPECT_EQ(p->getChoices().size(), 3u);
    EXPECT_TRUE(p->isExported());
    ModuleHarness h(free);
    EXPECT_TRUE(free.getChannels(DirectionInput).empty());
    EXPECT_EQ(free.getChannels(DirectionOutput).size(), 1u);

    NoiseGenerator triggered(1);
    EXPECT_EQ(triggered.getTypeId(), "com.kestro.Noise.trigger");
    EXPECT_EQ(triggered.getTypeName(), "Noise");
    ModuleHarness ht(triggered);
    ASSERT_EQ(triggered.getChannels(DirectionInput).size(), 1u);
    EXPECT_EQ(triggered.getChannels(DirectionInput)[0].name, "Change value trigger");
}

// ctest runs every test in a process of its own, so the seed is fresh here.
TEST(NoiseGeneratorTest, PinkFollowsTheSeedValueForValueInAFreshProcess) {
    // Must come before any pink value is drawn here, since each draw moves the shared seed away
    // from the start of the table.
    if (PinkNoiseState::currentSeed() != 22222)
        GTEST_SKIP() << "another pink generator ran in this process";
    NoiseGenerator m;
    ModuleHarness h(m, 16);
    setType(m, NoiseGenerator::Pink);
    const std::vector<double> y = h.runBlocks(std::size(kPinkFromFreshSeed)).samples[0];
    for (std::size_t i = 0; i < std::size(kPinkFromFreshSeed); ++i)
        ASSERT_NEAR(y[i], kPinkFromFreshSeed[i], kDouble ? 1e-15 : 1e-7) << i;
}

// Voss-McCartney pink noise falls about 10 dB per decade.
TEST(NoiseGeneratorTest, PinkFallsAboutTenDecibelsPerDecade) {
    NoiseGenerator m;
    ModuleHarness h(m, 512, 48000);
    setType(m, NoiseGenerator::Pink);
    const std::vector<double> y = h.runBlocks(1 << 17).samples[0];
    for (double v : y)
        ASSERT_LE(std::fabs(v), 1.6);
    // The bands are each an octave wide and a decade apart, so power falling as 1/f gives a ratio
    // of ten, which is 10 dB. The 2^17 samples make 32 segments to even out the random spread.
    const double low = bandPower(y, 48000.0, 100.0, 200.0);
    const double high = bandPower(y, 48000.0, 1000.0, 2000.0);
    EXPECT_NEAR(10.0 * std::log10(low / high), 10.0, 2.0);
}

// White: uniform on [-1, 1), mean 0, variance 1/3, no correlation. High-passed
// triangular: 0.25 (u[n] - 3u[n-1] + 3u[n-2] - u[n-3]) with u uniform on
// [0, 1): variance 20/16 x 1/12 = 20/192, lag correlations -15/20, 6/20, -1/20, 0.
TEST(NoiseGeneratorTest, WhiteAndTriangularStatisticsMatchTheirClosedForms) {
    struct Case {
        int type;
        double variance;
        double lag[4];
    };
    const Case cases[] = {
        {NoiseGenerator::White, 1.0 / 3.0, {0.0, 0.0, 0.0, 0.0}},
        {NoiseGenerator::HighPassedTriangular, 20.0 / 192.0, {-0.75, 0.3, -0.05, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        NoiseGenerator m;
        // A fixed seed makes the statistics the same on every run, so the tolerances below cannot
        // fail by chance now and then.
        m.seedRandom(2024);
        ModuleHarness h(m, 256);
        setType(m, c.type);
        const std::vector<double> y = h.runBlocks(1 << 18).samples[0];
        const double variance = autocovariance(y, 0);
        // For white noise the mean of 2^18 samples has a standard error of sqrt(1/3) / 512, about
        // 0.0011, so 0.006 is roughly five times that.
        EXPECT_NEAR(mean(y), 0.0, 0.006);
        EXPECT_NEAR(variance, c.variance, c.variance * 0.02);
        // The triangular values follow from the weights 1, -3, 3, -1: their squares add up to 20,
        // and products of neighbours to -3 - 9 - 3 = -15, hence -0.75 at lag 1. At lag 4 two
        // outputs share no draw, so the correlation is 0.
        for (std::size_t lag = 1; lag <= 4; ++lag)
            EXPECT_NEAR(autocovariance(y, lag) / variance, c.lag[lag - 1], 0.015) << lag;
        for (double v : y) {
            ASSERT_GE(v, -1.0);
            ASSERT_LT(v, 1.0);
            // White values are single-precision numbers.
            if (c.type == NoiseGenerator::White) {
                ASSERT_EQ(v, static_cast<double>(static_cast<float>(v)));
            }
        }
    }
}

// The value drawn at construction (or at a new seed) is the first "previous":
// with u0 that value and u1, u2, ... the later draws,
// y[n] = 0.25 (u[n] - 3u[n-1] + 3u[n-2] - u[n-3]) taking u before u0 as u0.
TEST(NoiseGeneratorTest, TriangularStartsFromTheValueDrawnAtConstruction) {
    ModuleRandom draws(1234);
    std::vector<double> u(3, 0.0);
    // The cast rounds each draw to single precision before the filter; without it the expected
    // values would miss the 1e-15 tolerance.
    for (int i = 0; i < 40; ++i)
        u.push_back(static_cast<float>(draws.draw() * 4.656612875245797e-10));
    // Index 3 holds u0, the first draw; the three places before it are filled with the same value
    // to stand for the history.
    u[0] = u[1] = u[2] = u[3];
    NoiseGenerator m;
    m.seedRandom(1234);
    ModuleHarness h(m, 8);
    setType(m, NoiseGenerator::HighPassedTriangular);
    const std::vector<double> y = h.runBlocks(32).samples[0];
    for (std::size_t n = 0; n < y.size(); ++n) {
        // The first output already uses u1, which is at index 4. There y[0] = 0.25 (u1 - 3u0 + 3u0
        // - u0) = 0.25 (u1 - u0).
        const std::size_t k = n + 4;
        const double want = 0.25 * (u[k] - 3.0 * u[k - 1] + 3.0 * u[k - 2] - u[k - 3]);
        ASSERT_NEAR(y[n], want, kDouble ? 1e-15 : 1e-7) << n;
    }
}

TEST(NoiseGeneratorTest, TriggeredVariantDrawsOnlyOnExactlyOne) {
    NoiseGenerator m(1);
    ModuleHarness h(m, 16);
    std::vector<double> trigger(64, 0.0);
    // Neither 0.5 nor 2.0 may cause a draw, so the output has to stay 0 up to sample 10.
    trigger[3] = 0.5;
    trigger[4] = 2.0;
    trigger[10] = 1.0;
    trigger[40] = 1.0;
    h.setInput(NoiseGenerator::TriggerIn, trigger);
    std::vector<double> y = h.runBlocks(32).samples[0];
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(y[i], 0.0) << i;
    EXPECT_NE(y[10], 0.0);
    // The range crosses the block boundary at sample 16, so the held value must survive from one
    // block to the next.
    for (std::size_t i = 11; i < 32; ++i)
        EXPECT_EQ(y[i], y[10]) << i;
    // A new type keeps the held value until the next trigger.
    const double held = y[10];
    setType(m, NoiseGenerator::HighPassedTriangular);
    // This run continues at input sample 32, so the trigger at sample 40 shows up at index 8.
    y = h.runBlocks(32).samples[0];
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(y[i], held) << i;
    EXPECT_NE(y[8], held);
}

// With the same seed the one-sample form gives the block form's output,
// sample for sample.
TEST(NoiseGeneratorTest, SampleFormEqualsBlockForm) {
    std::vector<double> trigger(200, 0.0);
    // A spacing of 7 does not divide the block length of 32, so triggers fall at different places
    // within the blocks.
    for (std::size_t i = 0; i < trigger.size(); i += 7)
        trigger[i] = 1.0;
    for (int triggered : {0, 1}) {
        // Pink is left out because its seed is shared: the second form would carry on the sequence
        // where the first stopped.
        for (int type : {NoiseGenerator::White, NoiseGenerator::HighPassedTriangular}) {
            SCOPED_TRACE(testing::Message() << triggered << " " << type);
            std::vector<double> out[2];
            for (int form = 0; form < 2; ++form) {
                // Each form gets a new module with the same seed, so both start from the same
                // state.
                NoiseGenerator m(triggered);
                m.seedRandom(77);
                ModuleHarness h(m, 32);
                if (triggered)
                    h.setInput(NoiseGenerator::TriggerIn, trigger);
                setType(m, type);
                out[form] = (form == 0 ? h.runBlocks(192) : h.runSamples(192)).samples[0];
                out[form].resize(192);
            }
            EXPECT_EQ(out[0], out[1]);
        }
    }
}

TEST(NoiseGeneratorTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    for (int triggered : {0, 1}) {
        NoiseGenerator m(triggered);
        ModuleHarness h(m);
        // The first block is pulled before counting starts, so what it allocates is not counted.
        h.pullBlock();
        for (int type : {NoiseGenerator::White, NoiseGenerator::Pink, NoiseGenerator::HighPassedTriangular}) {
            setType(m, type);
            // Created after setType, so only the two blocks are measured and not the parameter
            // change.
            test::AllocationCounter counter;
            h.pullBlock();
            h.pullBlock();
            EXPECT_EQ(counter.count(), 0u) << triggered << " " << type;
        }
    }
}

} // namespace noise_generator_test
} // namespace kestro
