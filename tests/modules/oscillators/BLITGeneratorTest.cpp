// The band-limited impulse trains: where the impulses fall, what they sum
// to, and the pulse wave the bipolar train integrates to.

#include "modules/oscillators/BLITGenerator.h"

#include "modules/oscillators/BlitImpulseTable.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <type_traits>
#include <vector>

namespace kestro {
namespace blit_generator_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 44100;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;

struct Trains {
    std::vector<double> unipolar, bipolar;
};

// f per sample (read once per block), amplitude a, width w or none.
Trains render(const std::vector<double>& f, double a, std::optional<double> width, std::int32_t block = 64) {
    BLITGenerator m;
    ModuleHarness h(m, block, kRate);
    h.setInput(BLITGenerator::FrequencyIn, f);
    h.setConstantInput(BLITGenerator::AmplitudeIn, a, f.size());
    if (width)
        h.setConstantInput(BLITGenerator::WidthIn, *width, f.size());
    const test::HarnessOutputs out = h.runBlocks(f.size());
    Trains r{out.samples[0], out.samples[1]};
    r.unipolar.resize(f.size());
    r.bipolar.resize(f.size());
    return r;
}

double windowSum(const std::vector<double>& y, std::size_t from, std::size_t length) {
    return std::accumulate(y.begin() + static_cast<std::ptrdiff_t>(from),
                           y.begin() + static_cast<std::ptrdiff_t>(from + length), 0.0);
}

TEST(BLITGeneratorTest, IdentityAndPorts) {
    BLITGenerator m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.BLIT");
    EXPECT_EQ(m.getTypeName(), "BLIT");
    EXPECT_EQ(m.getCapabilities(), 124);
    EXPECT_EQ(m.getGuiState(), 2);
    ModuleHarness h(m, 64, kRate);
    const auto& in = m.getChannels(DirectionInput);
    EXPECT_EQ(in[0].name, "Frequency Input (Hz) [0, 22050]");
    EXPECT_EQ(in[1].name, "Amplitude Input [0, 1]");
    EXPECT_EQ(in[2].name, "Impulse Width ]0, 1[ (0.5 default)");
    const auto& out = m.getChannels(DirectionOutput);
    EXPECT_EQ(out[0].name, "Unipolar pulse output");
    EXPECT_EQ(out[1].name, "Bipolar pulse output");
}

// Every row sums to 1; from row to row the impulse's centre moves later,
// about one sample over the whole table.
TEST(BLITGeneratorTest, ImpulseRowsSumToOneAndStepThroughOneSample) {
    const BlitImpulseTable& table = BlitImpulseTable::instance();
    auto centre = [&](std::int32_t p) {
        const double* row = table.row(p);
        double c = 0.0;
        for (std::int32_t t = 0; t < BlitImpulseTable::kTaps; ++t)
            c += t * row[t];
        return c;
    };
    for (std::int32_t p = 0; p < BlitImpulseTable::kRows; ++p) {
        const double* row = table.row(p);
        EXPECT_NEAR(std::accumulate(row, row + BlitImpulseTable::kTaps, 0.0), 1.0, 1e-12) << p;
        if (p > 0) {
            EXPECT_GT(centre(p), centre(p - 1)) << p;
        }
    }
    // The 16-tap window cuts the step's tails, so the centre moves a little
    // more than 127/128 of a sample.
    EXPECT_GT(centre(127) - centre(0), 0.8);
    EXPECT_LT(centre(127) - centre(0), 1.25);
}

// 441 Hz at 44100 Hz, width unconnected (0.5, though the input reads 0): an
// impulse every 50 samples on the unipolar output, -1 and +1 by turns on the
// bipolar one; impulses that start near a block's end go on in the next.
TEST(BLITGeneratorTest, AnImpulseEvery50SamplesAt441Hz) {
    const std::size_t n = 1000;
    const Trains r = render(std::vector<double>(n, 441.0), 1.0, std::nullopt);
    const double* row0 = BlitImpulseTable::instance().row(0);
    for (std::size_t k = 0; k + 50 <= n; k += 50) {
        SCOPED_TRACE(k);
        const double sign = (k / 50) % 2 == 0 ? -1.0 : 1.0;
        for (std::size_t t = 0; t < 50; ++t) {
            const double want = t < 16 ? row0[t] : 0.0;
            ASSERT_NEAR(r.unipolar[k + t], want, kTolerance) << t;
            ASSERT_NEAR(r.bipolar[k + t], sign * want, kTolerance) << t;
        }
        EXPECT_NEAR(windowSum(r.unipolar, k, 50), 1.0, 1e-6);
    }
}

// The running sum of the bipolar train is the pulse wave, negated: -1 for
// period x (1 - width) after a rising edge, 0 for period x width after a
// falling one. The amplitude scales both outputs.
TEST(BLITGeneratorTest, BipolarTrainIntegratesToThePulseWave) {
    const std::size_t n = 2000;
    const Trains r = render(std::vector<double>(n, 441.0), 0.5, 0.25);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += r.bipolar[i];
        const std::size_t phase = i % 100;
        if (phase >= 16 && phase < 75) {
            ASSERT_NEAR(sum, -0.5, 1e-6) << i;
        }
        if (phase >= 91) {
            ASSERT_NEAR(sum, 0.0, 1e-6) << i;
        }
    }
    EXPECT_NEAR(windowSum(r.unipolar, 0, 100), 1.0, 1e-6);
}

// Widths 0 and 1 (clamped, not the open interval of the name) make two
// edges coincide: an impulse of 2 once per period, and the bipolar ones
// cancel.
TEST(BLITGeneratorTest, WidthAtEitherEndDoublesTheImpulse) {
    for (double width : {0.0, 1.0, -3.0, 7.0}) {
        SCOPED_TRACE(width);
        const Trains r = render(std::vector<double>(1000, 441.0), 1.0, width);
        // Width 0 has its first rising edge alone, at 0.
        for (std::size_t k = 100; k + 100 <= 1000; k += 100) {
            EXPECT_NEAR(windowSum(r.unipolar, k, 100), 2.0, 1e-6);
            EXPECT_NEAR(windowSum(r.unipolar, k + 20, 80), 0.0, 1e-9);
        }
        for (std::size_t i = 100; i < r.bipolar.size(); ++i)
            ASSERT_NEAR(r.bipolar[i], 0.0, 1e-9) << i;
    }
}

// The frequency acts at block boundaries only: a change in the middle of a
// block waits for the next one.
TEST(BLITGeneratorTest, FrequencyChangesAtBlockBoundaries) {
    std::vector<double> f(512, 441.0);
    for (std::size_t i = 100; i < f.size(); ++i)
        f[i] = 882.0;
    std::vector<double> g(512, 441.0);
    for (std::size_t i = 128; i < g.size(); ++i)
        g[i] = 882.0;
    const Trains a = render(f, 1.0, std::nullopt);
    const Trains b = render(g, 1.0, std::nullopt);
    EXPECT_EQ(a.unipolar, b.unipolar);
}

// A new sample rate keeps the next edge where it was in time: 1000 Hz
// switched from 48 to 96 kHz after 1280 samples (26 2/3 ms) goes on as a
// train that ran at 96 kHz from the start, once the dropped tails are past
// (the next edge, 16 samples on at 48 kHz, is 32 on at 96 kHz).
TEST(BLITGeneratorTest, ANewSampleRateKeepsTheEdgesInTime) {
    constexpr std::size_t kTail = 16;
    for (std::int32_t block : {64, 256}) {
        SCOPED_TRACE(block);
        BLITGenerator switched;
        ModuleHarness h(switched, block, 48000);
        h.setConstantInput(BLITGenerator::FrequencyIn, 1000.0, 1 << 14);
        h.setConstantInput(BLITGenerator::AmplitudeIn, 1.0, 1 << 14);
        h.runBlocks(1280);
        h.changeContext(block, 96000);
        const test::HarnessOutputs after = h.runBlocks(1024);

        BLITGenerator fresh;
        ModuleHarness g(fresh, block, 96000);
        g.setConstantInput(BLITGenerator::FrequencyIn, 1000.0, 1 << 14);
        g.setConstantInput(BLITGenerator::AmplitudeIn, 1.0, 1 << 14);
        const test::HarnessOutputs whole = g.runBlocks(2560 + 1024);
        for (std::size_t k = 0; k < 2; ++k)
            for (std::size_t i = kTail; i < 1024; ++i)
                ASSERT_EQ(after.samples[k][i], whole.samples[k][2560 + i]) << k << " " << i;
    }
}

// A block whose frequency is 0, negative, NaN or infinite, or whose width is
// not finite, is silent and leaves the train as it was: it goes on like
// one that never had that block.
TEST(BLITGeneratorTest, NonFiniteFrequencyOrWidthWaitsLikeNoFrequency) {
    std::vector<double> f(640, 441.0);
    for (std::size_t i = 128; i < 192; ++i)
        f[i] = 0.0;
    const Trains waited = render(f, 1.0, 0.5);
    for (double bad : {-5.0, kNaN, kInf, 5e-324}) {
        SCOPED_TRACE(bad);
        for (std::size_t i = 128; i < 192; ++i)
            f[i] = bad;
        const Trains r = render(f, 1.0, 0.5);
        for (std::size_t i = 0; i < r.unipolar.size(); ++i)
            ASSERT_EQ(r.unipolar[i], waited.unipolar[i]) << i;
    }
    for (double bad : {kNaN, kInf}) {
        BLITGenerator m;
        ModuleHarness h(m, 64, kRate);
        std::vector<double> w(640, 0.5);
        for (std::size_t i = 128; i < 192; ++i)
            w[i] = bad;
        h.setConstantInput(BLITGenerator::FrequencyIn, 441.0, 640);
        h.setConstantInput(BLITGenerator::AmplitudeIn, 1.0, 640);
        h.setInput(BLITGenerator::WidthIn, w);
        std::vector<double> y = h.runBlocks(640).samples[0];
        y.resize(640);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ(y[i], waited.unipolar[i]) << i;
    }
}

// A block at a tiny positive frequency places its edge that far on (1e-300
// Hz: 4e304 samples, 0.01 Hz: 100 seconds); once the frequency is back at
// 441 Hz the next edge comes within a period of 441 Hz and the train goes on
// with an impulse every 50 samples, as after a block that waited.
TEST(BLITGeneratorTest, AnEdgePlacedAtATinyFrequencyComesWithinThePeriodOfTheNext) {
    constexpr std::size_t kBack = 192, kLength = 1920;
    constexpr double kSumTolerance = std::is_same_v<Sample, double> ? 1e-9 : 1e-6;
    std::vector<double> f(kLength, 441.0);
    for (double tiny : {1e-300, 0.01, 3.0}) {
        SCOPED_TRACE(tiny);
        // The whole block at the tiny frequency, its first sample is the one read.
        for (std::size_t i = 128; i < kBack; ++i)
            f[i] = tiny;
        const Trains r = render(f, 1.0, 0.5);
        // From one period (plus the impulse's 16 taps) after the return, every
        // 50 samples hold one whole impulse.
        for (std::size_t from = kBack + 100 + 16; from + 50 <= kLength - 16; from += 50)
            ASSERT_NEAR(windowSum(r.unipolar, from, 50), 1.0, kSumTolerance) << from;
    }
}

// A huge frequency ends every block (the edges per block are bounded) and
// gives finite samples.
TEST(BLITGeneratorTest, HugeFrequenciesEndTheBlock) {
    for (double hz : {1e9, 1e300}) {
        const Trains r = render(std::vector<double>(256, hz), 1.0, 0.5);
        for (double v : r.unipolar)
            ASSERT_TRUE(std::isfinite(v)) << hz;
    }
}

TEST(BLITGeneratorTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    BLITGenerator m;
    ModuleHarness h(m, 64, kRate);
    h.setConstantInput(BLITGenerator::FrequencyIn, 441.0, 1 << 12);
    h.setConstantInput(BLITGenerator::AmplitudeIn, 1.0, 1 << 12);
    h.pullBlock();
    test::AllocationCounter counter;
    h.pullBlock();
    h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace blit_generator_test
} // namespace kestro
