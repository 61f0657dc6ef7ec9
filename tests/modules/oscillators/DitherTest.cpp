// Dither: exact truncation, dithered rounding to 1 / 2^(bits - 1) with the
// output limited to [-1, 1], and the error shaped towards high frequencies.

#include "modules/oscillators/Dither.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace kestro {
namespace dither_test {

using test::ModuleHarness;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Settings {
    double choice = 12;
    double shaping = 0.5;
    bool truncate = false;
    std::uint64_t seed = 1;  // of the module's own generator
};

void set(Dither& m, std::int32_t id, double v) {
    Parameter* p = m.getParameter(id);
    if (id == Dither::TruncateOnlyId)
        p->setValue(v != 0.0);
    else
        p->setValue(v);
    m.parameterChanged(id, p);
}

std::vector<double> render(const Settings& s, const std::vector<double>& x, bool sampleMode = false) {
    Dither m;
    m.seedRandom(s.seed);
    ModuleHarness h(m, 64, 44100);
    set(m, Dither::BitDepthId, s.choice);
    set(m, Dither::NoiseShapingId, s.shaping);
    set(m, Dither::TruncateOnlyId, s.truncate ? 1.0 : 0.0);
    h.setInput(Dither::SignalIn, x);
    std::vector<double> y = (sampleMode ? h.runSamples(x.size()) : h.runBlocks(x.size())).samples[0];
    y.resize(x.size());
    return y;
}

// The input as the module sees it in this build's sample type.
double asSample(double x) { return static_cast<Sample>(x); }

TEST(DitherTest, IdentityAndParameters) {
    Dither m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.Dither");
    EXPECT_EQ(m.getTypeName(), "Dither");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    const Parameter* depth = m.getParameter(Dither::BitDepthId);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getName(), "Final Bit Depth");
    double v = 0;
    depth->getValue(v);
    EXPECT_EQ(v, 12.0);
    EXPECT_EQ(m.getParameter(Dither::NoiseShapingId)->getName(), "Noise Shaping");
    EXPECT_EQ(m.getParameter(Dither::TruncateOnlyId)->getName(), "No Dither (truncate only)");
    const std::int32_t bits[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24};
    for (std::int32_t k = 0; k < Dither::kChoiceCount; ++k)
        EXPECT_EQ(Dither::bitsOfChoice(k), bits[k]);
}

// Truncating is floor(L x) / L exactly, with L = 2^(bits - 1): no limiting,
// negative values toward minus infinity; 1 bit gives 0 on [0, 1) and -1 on
// [-1, 0). A stored depth beyond the list reads as its nearest entry.
TEST(DitherTest, TruncationIsExact) {
    struct Case {
        double choice;
        double levels;
    };
    const Case cases[] = {{12, 8388608.0}, {8, 32768.0}, {0, 1.0}, {30, 8388608.0}, {-4, 1.0}, {kNaN, 1.0}};
    const std::vector<double> x = {0.3, 1.5, -0.3, -1e-9, 0.999, -1.0, 0.0, 0.5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const std::vector<double> y = render({.choice = c.choice, .truncate = true}, x);
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(y[i], std::floor(c.levels * asSample(x[i])) / c.levels) << x[i];
    }
}

// 1 bit, dithering: every output is -1, 0 or 1, and all three occur on a
// slow sine.
TEST(DitherTest, OneBitGivesMinusOneZeroOrOne) {
    std::vector<double> x(4096);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.9 * std::sin(0.01 * static_cast<double>(i));
    for (double shaping : {0.0, 0.5, 1.0}) {
        const std::vector<double> y = render({.choice = 0, .shaping = shaping}, x);
        const std::set<double> values(y.begin(), y.end());
        EXPECT_EQ(values, (std::set<double>{-1.0, 0.0, 1.0})) << shaping;
    }
}

// Dithered output stays within [-1, 1] on multiples of 1/L; full scale at
// 16 bits gives 1 or just below; silence gives about one step of noise.
TEST(DitherTest, DitheredOutputIsLimitedAndNearTheInput) {
    const double lsb = 1.0 / 32768.0;
    const std::vector<double> full = render({.choice = 8}, std::vector<double>(4096, 1.0));
    for (double v : full) {
        ASSERT_LE(v, 1.0);
        ASSERT_GE(v, 1.0 - 4 * lsb);
        ASSERT_EQ(v / lsb, std::round(v / lsb));
    }
    std::vector<double> x(4096);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 1.2 * std::sin(0.003 * static_cast<double>(i));
    for (double v : render({.choice = 8, .shaping = 1.0}, x))
        ASSERT_LE(std::fabs(v), 1.0);
    const std::vector<double> plain = render({.choice = 8, .shaping = 0.0}, x);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) < 0.99) {
            ASSERT_LE(std::fabs(plain[i] - asSample(x[i])), 1.5 * lsb) << i;
        }
    }
    const std::vector<double> silence = render({.choice = 8, .shaping = 0.0}, std::vector<double>(4096, 0.0));
    const std::set<double> values(silence.begin(), silence.end());
    EXPECT_GT(values.size(), 1u);
    for (double v : values)
        EXPECT_LE(std::fabs(v), lsb);
    for (double v : render({.choice = 8, .truncate = true}, std::vector<double>(256, 0.0)))
        ASSERT_EQ(v, 0.0);
}

// However far beyond full scale, a finite input comes out at full scale of
// its sign: from 2^53 on the limit took the difference of |y + 1| and
// |y - 1|, which round there, so 1e16 or 1e30 (a filter blown up before the
// dither) came out as 0 and 2^53 as 0.5.
TEST(DitherTest, AHugeInputIsLimitedToFullScale) {
    const struct {
        double x, limit;
    } cases[] = {{0x1p53, 1.0}, {1e16, 1.0}, {1e20, 1.0}, {1e30, 1.0}, {-0x1p53, -1.0}, {-1e16, -1.0},
                 {-1e30, -1.0}, {1e15, 1.0}, {4.0, 1.0}, {-4.0, -1.0}};
    for (const auto& c : cases) {
        for (const double shaping : {0.0, 0.5, 1.0}) {
            for (const bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.x << ", shaping " << shaping << (sampleMode ? " per sample" : ""));
                const std::vector<double> y =
                    render({.choice = 8, .shaping = shaping}, std::vector<double>(256, c.x), sampleMode);
                for (std::size_t i = 0; i < y.size(); ++i)
                    ASSERT_EQ(y[i], c.limit) << i;
            }
        }
    }
}

// A NaN or infinite input sample gives a NaN or infinite output sample, but
// its error is not fed back: the samples after it are dithered as before,
// within a few least significant bits of the input.
TEST(DitherTest, ANonFiniteInputIsNotFedBack) {
    const double lsb = 1.0 / 32768.0;
    std::vector<double> x(512);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.7 * std::sin(0.02 * static_cast<double>(i));
    for (const double bad : {kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        for (const double shaping : {0.0, 0.5, 1.0}) {
            for (const bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << bad << ", shaping " << shaping << (sampleMode ? " per sample" : ""));
                std::vector<double> in = x;
                in[5] = bad;
                const std::vector<double> y = render({.choice = 8, .shaping = shaping}, in, sampleMode);
                // Rounding with dither is off by at most 1.5 bits; the feedback
                // adds at most shaping times three such errors.
                const double bound = (1.5 + 4.5 * shaping) * lsb;
                for (std::size_t i = 6; i < x.size(); ++i)
                    ASSERT_LE(std::fabs(y[i] - asSample(x[i])), bound) << i;
            }
        }
    }
}

// A noise shaping beyond 0 to 1 (loading, OSC and links do not clamp it)
// dithers as the nearest end, NaN as 0: NaN or an infinity made every output
// NaN, and 1e20 fed back errors that threw a sine of 0.7 to full scale.
TEST(DitherTest, AShapingBeyondItsRangeDithersAsItsEnd) {
    const double lsb = 1.0 / 32768.0;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored, asEnd;
    } cases[] = {{kNaN, 0}, {inf, 1}, {-inf, 0}, {1e20, 1}, {-1e20, 0}, {1.5, 1}, {-0.5, 0}};
    std::vector<double> x(1024);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.7 * std::sin(0.02 * static_cast<double>(i));
    for (const auto& c : cases) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "shaping " << c.stored << (sampleMode ? " per sample" : ""));
            const std::vector<double> y = render({.choice = 8, .shaping = c.stored, .seed = 11}, x, sampleMode);
            EXPECT_EQ(y, render({.choice = 8, .shaping = c.asEnd, .seed = 11}, x, sampleMode));
            // As in ANonFiniteInputIsNotFedBack: 1.5 bits, plus three such
            // errors at full shaping.
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_LE(std::fabs(y[i] - asSample(x[i])), 6.0 * lsb) << i;
        }
    }
}

// Shaping 1 pushes the error towards high frequencies: its 256-sample means
// (a low pass) carry far less power than without shaping.
TEST(DitherTest, ShapingMovesTheErrorUpwards) {
    std::vector<double> x(1 << 14);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * std::sin(0.0137 * static_cast<double>(i));
    auto lowPower = [&](double shaping) {
        const std::vector<double> y = render({.choice = 4, .shaping = shaping}, x);
        double power = 0.0;
        for (std::size_t k = 0; k + 256 <= y.size(); k += 256) {
            double mean = 0.0;
            for (std::size_t i = k; i < k + 256; ++i)
                mean += (y[i] - asSample(x[i])) / 256.0;
            power += mean * mean;
        }
        return power;
    };
    EXPECT_LT(lowPower(1.0), 0.1 * lowPower(0.0));
}

// With the same seed the one-sample form gives the block form's output.
TEST(DitherTest, SampleFormEqualsBlockForm) {
    std::vector<double> x(1000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.7 * std::sin(0.02 * static_cast<double>(i));
    const std::vector<double> blocks = render({.choice = 5, .seed = 7}, x);
    const std::vector<double> samples = render({.choice = 5, .seed = 7}, x, true);
    EXPECT_EQ(blocks, samples);
}

TEST(DitherTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    Dither m;
    ModuleHarness h(m, 64, 44100);
    h.setConstantInput(Dither::SignalIn, 0.25, 1 << 12);
    h.pullBlock();
    test::AllocationCounter counter;
    h.pullBlock();
    h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace dither_test
} // namespace kestro
