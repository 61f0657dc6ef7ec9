#include "modules/filters/BasicFilter.h"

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
namespace basic_filter_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 48000;
constexpr double kPi = 3.141592653589793;
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-10 : 2e-6;

void setType(BasicFilter& m, double type, std::int32_t id = BasicFilter::TypeId) {
    Parameter* p = m.getParameter(BasicFilter::TypeId);
    p->setValue(type);
    m.parameterChanged(id, p);
}

// A signal with content over the whole band, exact in single precision.
std::vector<double> testSignal(std::size_t n) {
    std::vector<double> x(n);
    std::uint32_t s = 12345;
    for (double& v : x) {
        s = s * 1103515245u + 12345u;
        v = static_cast<double>((s >> 16) & 0xff) / 128.0 - 1.0;
    }
    return x;
}

std::vector<double> run(double type, const std::vector<double>& hz, const std::vector<double>& x, bool sampleMode) {
    BasicFilter m;
    setType(m, type);
    ModuleHarness h(m, 64, kRate);
    h.setInput(BasicFilter::SignalIn, x);
    h.setInput(BasicFilter::FrequencyIn, hz);
    return sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
}

std::vector<double> run(double type, double hz, const std::vector<double>& x, bool sampleMode) {
    return run(type, std::vector<double>(x.size(), hz), x, sampleMode);
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tolerance) << i;
}

TEST(BasicFilterTest, IdentityPortsAndParameter) {
    BasicFilter m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.BasicFilter");
    EXPECT_EQ(m.getTypeName(), "Basic Filter");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    Parameter* p = m.getParameter(BasicFilter::TypeId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Type");
    EXPECT_EQ(p->getGuiKind(), GuiChoice);
    EXPECT_EQ(p->getMax(), 5.0);
    ModuleHarness h(m, 64, 44100);
    const auto& in = m.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].name, "Sample Input");
    EXPECT_EQ(in[1].name, "Frequency Input (Hz) [0, 22050]");
}

// Every type inside its design range against scipy (lfilter for the one-pole
// and one-zero types, bilinear for the pole-zero pair), in both forms.
TEST(BasicFilterTest, ResponsesMatchScipy) {
    const std::vector<double> x = testSignal(1024);
    const struct {
        int type;
        double hz;
    } cases[] = {{0, 100},  {0, 5000},  {1, 100},  {1, 15000}, {2, 0},     {2, 3000},  {2, 11000},
                 {3, 13000}, {3, 20000}, {4, 50},  {4, 2000},  {4, 20000}, {5, 300},   {5, 23000}};
    // One run of the script for every case: its start-up is the slow part.
    std::string kind = "basic";
    for (const auto& c : cases)
        kind += " " + std::to_string(c.type) + " " + std::to_string(c.hz);
    const std::vector<double> want = test::runScript(x, kRate, kind, x.size() * std::size(cases));
    ASSERT_FALSE(want.empty()) << "the reference script did not run";
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(testing::Message() << "type " << cases[k].type << " at " << cases[k].hz << " Hz");
        const std::vector<double> one(want.begin() + static_cast<std::ptrdiff_t>(k * x.size()),
                                      want.begin() + static_cast<std::ptrdiff_t>((k + 1) * x.size()));
        for (const bool sampleMode : {false, true})
            expectNear(run(cases[k].type, cases[k].hz, x, sampleMode), one, kTolerance);
    }
}

// The frequency is read at every sample, in both forms alike (the one-zero
// low pass within the range where its two forms' limits agree).
TEST(BasicFilterTest, TheFrequencyActsAtEverySample) {
    const std::vector<double> x = testSignal(256);
    for (int type = 0; type < 6; ++type) {
        const double before = type == BasicFilter::OneZeroLP ? 13000.0 : 1000.0;
        std::vector<double> hz(256, before);
        for (std::size_t i = 100; i < hz.size(); ++i)
            hz[i] = before + 7000.0;
        const auto blocks = run(type, hz, x, false);
        EXPECT_EQ(blocks, run(type, hz, x, true)) << type;
        const auto steady = run(type, before, x, false);
        for (std::size_t i = 0; i < 100; ++i)
            ASSERT_EQ(blocks[i], steady[i]) << type << " " << i;
        EXPECT_NE(blocks[100], steady[100]) << type;
    }
}

// Frequencies outside a design's stable range filter as its nearest limit.
TEST(BasicFilterTest, FrequenciesAreHeldToTheStableRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double quarter = kRate / 4.0;
    const double halfPiPlus = (kPi / 2 + 0.001) * kRate / (2 * kPi);
    const double piMinus = (kPi - 0.001) * kRate / (2 * kPi);
    const struct {
        int type;
        double hz;
        double as;
        bool sampleMode;
    } cases[] = {
        // Below 0 Hz the one-pole and bilinear types grow without bound.
        {0, -500, 0, false}, {1, -500, 0, true}, {4, -500, 0, false}, {5, -1e9, 0, true}, {1, nan, 0, false},
        // At and beyond half the rate the bilinear types divide by zero at 3fs/4.
        {4, 24000, 23999, false}, {5, 36000, 23999, false}, {5, 1e12, 23999, true}, {4, 36000, 23999, true},
        {2, -3, 0, false}, {2, quarter + 500, quarter - 0.001, true},
        {3, 1000, quarter + 0.001, false}, {3, 1000, halfPiPlus, true}, {3, 30000, piMinus, false},
    };
    const std::vector<double> x = testSignal(4096);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.hz << (c.sampleMode ? " per sample" : ""));
        const auto y = run(c.type, c.hz, x, c.sampleMode);
        // Float samples carry the limits rounded.
        expectNear(y, run(c.type, c.as, x, c.sampleMode), std::is_same_v<Sample, double> ? 1e-9 : 1e-5);
        for (double v : y)
            ASSERT_LT(std::fabs(v), 1e3);
    }
}

// At exactly a quarter of the rate both one-zero designs have their zero
// coefficient at 1: y = (x - x1) / 2 for the high pass, (x + x1) / 2 for the
// low pass (whose one-sample form lifts the angle above a quarter). The
// rounded angle must not take the square root below 0.
TEST(BasicFilterTest, TheOneZeroTypesAtExactlyAQuarterOfTheRate) {
    const std::vector<double> x = testSignal(256);
    const struct {
        int type;
        double sign;
        bool sampleMode;
    } cases[] = {{2, -1.0, false}, {2, -1.0, true}, {3, 1.0, false}};
    for (const std::int32_t rate : {8000, 11025, 44100, 48000, 96000, 384000}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << rate << (c.sampleMode ? " per sample" : ""));
            BasicFilter m;
            setType(m, c.type);
            ModuleHarness h(m, 64, rate);
            h.setInput(BasicFilter::SignalIn, x);
            h.setConstantInput(BasicFilter::FrequencyIn, rate / 4.0, x.size());
            const auto y = c.sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], 0.5 * (x[i] + c.sign * (i > 0 ? x[i - 1] : 0.0)), 1e-7) << i;
        }
    }
}

// The bilinear types' coefficient follows a change of rate even when the
// frequency stays: an impulse after the change rings with
// a = (1 - tan(pi f T)) / (1 + tan(pi f T)) of the new rate.
TEST(BasicFilterTest, TheBilinearTypesFollowAChangeOfRate) {
    constexpr double hz = 1000.0;
    constexpr std::size_t kLength = 64;
    for (const std::int32_t rate : {8000, 384000}) {
        for (const int type : {4, 5}) {
            for (const bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " at " << rate << (sampleMode ? " per sample" : ""));
                BasicFilter m;
                setType(m, type);
                ModuleHarness h(m, 64, kRate);
                h.setConstantInput(BasicFilter::FrequencyIn, hz, 64 + kLength);
                h.runBlocks(64);
                h.changeContext(64, rate);
                std::vector<double> x(64 + kLength, 0.0);
                x[64] = 1.0;
                h.setInput(BasicFilter::SignalIn, x);
                const auto y = sampleMode ? h.runSamples(kLength).samples[0] : h.runBlocks(kLength).samples[0];
                const double m0 = std::tan(kPi * hz / rate);
                const double a = (1.0 - m0) / (1.0 + m0);
                const double g = type == 4 ? 0.5 * (1.0 + a) : 0.5 * (1.0 - a);
                // h[0] = g, h[n] = g a^(n-1) (a -+ 1).
                double want = g;
                for (std::size_t n = 0; n < kLength; ++n) {
                    ASSERT_NEAR(y[n], want, kTolerance) << n;
                    want = n == 0 ? g * (type == 4 ? a - 1.0 : a + 1.0) : want * a;
                }
            }
        }
    }
}

// Every notification that "Type" was set clears the state, even to the same
// type; a value beyond the list reads as the nearest entry.
TEST(BasicFilterTest, SettingTheTypeClearsTheStateAndClampsTheChoice) {
    for (const std::int32_t id : {std::int32_t{BasicFilter::TypeId}, std::int32_t{ParamAllChanged}}) {
        BasicFilter m;
        setType(m, 1);
        ModuleHarness h(m, 64, kRate);
        h.setConstantInput(BasicFilter::SignalIn, 1.0, 64);
        h.setConstantInput(BasicFilter::FrequencyIn, 100.0, 128);
        h.runBlocks(64);
        setType(m, 1, id);
        EXPECT_EQ(h.runBlocks(64).samples[0], std::vector<double>(64, 0.0)) << id;
    }
    BasicFilter m;
    setType(m, 9);
    EXPECT_EQ(m.getType(), 5);
    setType(m, -2);
    EXPECT_EQ(m.getType(), 0);
}

TEST(BasicFilterTest, ANonFiniteStateIsClearedAfterTheBlockOrSample) {
    std::vector<double> x(256, 0.0);
    x[5] = std::numeric_limits<double>::infinity();
    for (const bool sampleMode : {false, true}) {
        const auto y = run(1, 1000.0, x, sampleMode);
        for (std::size_t i = sampleMode ? 6 : 64; i < y.size(); ++i)
            ASSERT_EQ(y[i], 0.0) << i;
    }
}

TEST(BasicFilterTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    BasicFilter m;
    setType(m, 4);
    ModuleHarness h(m, 64, kRate);
    h.setInput(BasicFilter::SignalIn, testSignal(640));
    h.setConstantInput(BasicFilter::FrequencyIn, 700, 640);
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace basic_filter_test
} // namespace kestro
