#include "modules/filters/MoogVCF.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/filters/ReferenceRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro {
namespace moog_vcf_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 48000;
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;

void set(MoogVCF& m, std::int32_t id, double v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

std::vector<double> testSignal(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = (i / 50) % 2 ? -0.5 : 0.5;  // a square wave
    return x;
}

std::vector<double> runParameters(double f, double res, const std::vector<double>& x, bool sampleMode) {
    MoogVCF m;
    set(m, MoogVCF::CutoffId, f);
    set(m, MoogVCF::ResonanceId, res);
    ModuleHarness h(m, 64, kRate);
    h.setInput(MoogVCF::SignalIn, x);
    return sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
}

std::vector<double> runBasic(double hz, double r, const std::vector<double>& x, bool sampleMode) {
    MoogVCF m(true);
    ModuleHarness h(m, 64, kRate);
    h.setInput(MoogVCF::SignalIn, x);
    h.setConstantInput(MoogVCF::CutoffIn, hz, x.size());
    h.setConstantInput(MoogVCF::ResonanceIn, r, x.size());
    return sampleMode ? h.runSamples(x.size()).samples[0] : h.runBlocks(x.size()).samples[0];
}

TEST(MoogVCFTest, IdentityOfBothVariants) {
    MoogVCF m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.MoogVCF");
    EXPECT_EQ(m.getTypeName(), "Moog VCF");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    const struct {
        std::int32_t id;
        const char* name;
        double value, max;
    } rows[] = {{MoogVCF::CutoffId, "Cutoff Frequency", 0.58, 1.16}, {MoogVCF::ResonanceId, "Resonance", 2, 4}};
    for (const auto& r : rows) {
        Parameter* p = m.getParameter(r.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), r.name);
        double v = 0;
        p->getValue(v);
        EXPECT_EQ(v, r.value);
        EXPECT_EQ(p->getMax(), r.max);
    }
    MoogVCF b(true);
    EXPECT_EQ(b.getTypeId(), "com.kestro.BasicMoogVCF");
    EXPECT_EQ(b.getCapabilities(), (124 & ~CapPresets) | CapSampleMode);
    EXPECT_EQ(b.getGuiState(), 2);
    EXPECT_EQ(b.getParameter(MoogVCF::CutoffId), nullptr);
    ModuleHarness h(b, 64, 44100);
    const auto& in = b.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].name, "Sample Input Channel 1");
    EXPECT_EQ(in[1].name, "Cutoff Frequency Input (Hz) [0, 22050]");
    EXPECT_EQ(in[2].name, "Resonance [0, 1.0]");
}

// Both variants against the four-stage recurrence in numpy, in both forms;
// out-of-range settings and inputs filter as their limits.
TEST(MoogVCFTest, OutputMatchesTheRecurrence) {
    const std::vector<double> x = testSignal(2048);
    const struct {
        double f, res;
    } parameterCases[] = {{0.58, 2}, {0.2, 3.9}, {1.16, 0}, {0.0, 1}, {0.01, 2}};
    const struct {
        double hz, r;
    } basicCases[] = {{1000, 0.5}, {8000, 0.95}, {-200, 0.3}, {60000, 0.2}, {500, 1.7}, {3000, -1}, {0, 1}, {23000, 1}};
    std::string moog = "moog", basic = "moogbasic";
    for (const auto& c : parameterCases)
        moog += " " + std::to_string(c.f) + " " + std::to_string(c.res);
    for (const auto& c : basicCases)
        basic += " " + std::to_string(c.hz) + " " + std::to_string(c.r);
    const auto wantP = test::runScript(x, kRate, moog, x.size() * std::size(parameterCases));
    const auto wantB = test::runScript(x, kRate, basic, x.size() * std::size(basicCases));
    ASSERT_FALSE(wantP.empty() || wantB.empty()) << "the reference script did not run";
    for (const bool sampleMode : {false, true}) {
        for (std::size_t k = 0; k < std::size(parameterCases); ++k) {
            const auto y = runParameters(parameterCases[k].f, parameterCases[k].res, x, sampleMode);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], wantP[k * x.size() + i], kTolerance) << "parameters " << k << ", sample " << i;
        }
        for (std::size_t k = 0; k < std::size(basicCases); ++k) {
            const auto y = runBasic(basicCases[k].hz, basicCases[k].r, x, sampleMode);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], wantB[k * x.size() + i], kTolerance) << "basic " << k << ", sample " << i;
        }
    }
}

// Parameter values beyond their ranges (loading, OSC and links do not clamp
// them) filter as the nearest end, NaN as the lower one, instead of growing
// until the stages overflow.
TEST(MoogVCFTest, ParameterValuesBeyondTheirRangesFilterAsTheirEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double f, res, asF, asRes;
    } cases[] = {{2.0, 2, 1.16, 2}, {1e9, 0, 1.16, 0}, {0.58, 6, 0.58, 4}, {0.58, -3, 0.58, 0}, {0.58, nan, 0.58, 0}};
    const std::vector<double> x = testSignal(1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << " " << c.res);
        for (const bool sampleMode : {false, true}) {
            const auto y = runParameters(c.f, c.res, x, sampleMode);
            EXPECT_EQ(y, runParameters(c.asF, c.asRes, x, sampleMode));
            for (double v : y)
                ASSERT_LT(std::fabs(v), 10.0);
        }
    }
}

// The basic variant reads its inputs at every sample, in both forms alike.
TEST(MoogVCFTest, BasicInputsActAtEverySample) {
    const std::vector<double> x = testSignal(256);
    std::vector<double> hz(256, 1000.0);
    hz[70] = 9000.0;
    MoogVCF a(true), b(true);
    ModuleHarness ha(a, 64, kRate), hb(b, 64, kRate);
    for (ModuleHarness* h : {&ha, &hb}) {
        h->setInput(MoogVCF::SignalIn, x);
        h->setInput(MoogVCF::CutoffIn, hz);
    }
    const auto blocks = ha.runBlocks(256).samples[0];
    EXPECT_EQ(blocks, hb.runSamples(256).samples[0]);
    EXPECT_NE(blocks[70], runBasic(1000.0, 0.0, x, false)[70]);
}

// A cutoff swept by an audio-rate sine over 1 to 11 kHz: the output of a
// sine of 0.5 stays below 1 in both forms (about 0.3 at most), where it
// grew to 9e21 (440 Hz sweep, full resonance), 1e76 (2 kHz, three
// quarters) or overflowed (2 kHz, full), and at a quarter of the resonance
// peaked at 1.4 and 5.6.
TEST(MoogVCFTest, ACutoffModulatedAtAudioRateStaysBounded) {
    constexpr std::size_t kSamples = 24000;
    const double pi = 3.141592653589793;
    std::vector<double> x(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i)
        x[i] = 0.5 * std::sin(2.0 * pi * 110.0 * static_cast<double>(i) / kRate);
    const struct {
        double sweepHz, r;
    } cases[] = {{440, 1.0}, {2000, 1.0}, {2000, 0.75}, {440, 0.25}, {2000, 0.25}};
    for (const auto& c : cases)
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "sweep " << c.sweepHz << " Hz, resonance " << c.r
                                            << (sampleMode ? ", samples" : ", blocks"));
            std::vector<double> hz(kSamples);
            for (std::size_t i = 0; i < kSamples; ++i)
                hz[i] = 6000.0 + 5000.0 * std::sin(2.0 * pi * c.sweepHz * static_cast<double>(i) / kRate);
            MoogVCF m(true);
            ModuleHarness h(m, 64, kRate);
            h.setInput(MoogVCF::SignalIn, x);
            h.setInput(MoogVCF::CutoffIn, hz);
            h.setConstantInput(MoogVCF::ResonanceIn, c.r, kSamples);
            const auto y = sampleMode ? h.runSamples(kSamples).samples[0] : h.runBlocks(kSamples).samples[0];
            double peak = 0.0;
            for (double v : y)
                peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : HUGE_VAL;
            EXPECT_LT(peak, 1.0);
        }
}

// A cutoff drawn at random over the upper half of the range or all of it at
// every sample, at full resonance: the stages grew without bound (a sine of
// 0.5 reached 1e95 within half a second at 48 kHz, and an infinity over the
// upper half or at 8 kHz, which left 1e45 to 1e242 ringing a second after
// the cutoff came to rest at 2 kHz). They now stay within 1024 times the
// largest input, and once the cutoff holds still the ring dies away as that
// of a fixed filter does (at 2 kHz and 48 kHz its poles have a radius of
// 0.99979, so a second takes 512 below 0.07).
TEST(MoogVCFTest, ACutoffDrawnAtRandomEverySampleStaysWithinTheInputsReach) {
    const double pi = 3.141592653589793;
    const struct {
        std::int32_t rate;
        double lowHz, highHz;
    } cases[] = {{48000, 0, 24000}, {48000, 12000, 24000}, {8000, 1000, 11000}, {384000, 96000, 192000}};
    for (const auto& c : cases) {
        const std::size_t modulated = static_cast<std::size_t>(c.rate) / 2;
        const std::size_t total = modulated + static_cast<std::size_t>(c.rate);
        std::vector<double> x(total), hz(total, 2000.0);
        std::uint64_t draw = 0x9e3779b97f4a7c15u;
        for (std::size_t i = 0; i < total; ++i) {
            x[i] = 0.5 * std::sin(2.0 * pi * 110.0 * static_cast<double>(i) / c.rate);
            draw = draw * 6364136223846793005u + 1442695040888963407u;
            if (i < modulated)
                hz[i] = c.lowHz + (c.highHz - c.lowHz) * static_cast<double>(draw >> 11) * 0x1p-53;
        }
        std::vector<double> first;
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, cutoff " << c.lowHz << " to " << c.highHz
                                            << (sampleMode ? ", samples" : ", blocks"));
            MoogVCF m(true);
            ModuleHarness h(m, 64, c.rate);
            h.setInput(MoogVCF::SignalIn, x);
            h.setInput(MoogVCF::CutoffIn, hz);
            h.setConstantInput(MoogVCF::ResonanceIn, 1.0, total);
            const auto y = sampleMode ? h.runSamples(total).samples[0] : h.runBlocks(total).samples[0];
            for (std::size_t i = 0; i < total; ++i)
                ASSERT_TRUE(std::isfinite(y[i]) && std::fabs(y[i]) <= 512.0) << i << ": " << y[i];
            // The last tenth of a second: a 2 kHz low pass of the sine.
            for (std::size_t i = total - static_cast<std::size_t>(c.rate) / 10; i < total; ++i)
                ASSERT_LT(std::fabs(y[i]), 1.0) << i;
            if (sampleMode)
                EXPECT_EQ(y, first);
            first = y;
        }
    }
}

TEST(MoogVCFTest, StopClearsTheStagesAndANonFiniteStateIsCleared) {
    MoogVCF m;
    ModuleHarness h(m, 64, kRate);
    h.setInput(MoogVCF::SignalIn, testSignal(64));
    h.runBlocks(64);
    m.stop();
    EXPECT_EQ(h.runBlocks(64).samples[0], std::vector<double>(64, 0.0));
    for (const bool sampleMode : {false, true}) {
        std::vector<double> x(256, 0.0);
        x[3] = std::nan("");
        const auto y = runParameters(0.5, 3, x, sampleMode);
        for (std::size_t i = sampleMode ? 4 : 64; i < y.size(); ++i)
            ASSERT_EQ(y[i], 0.0) << i;
    }
}

TEST(MoogVCFTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    MoogVCF m(true);
    ModuleHarness h(m, 64, kRate);
    h.setInput(MoogVCF::SignalIn, testSignal(640));
    h.setConstantInput(MoogVCF::CutoffIn, 700, 640);
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace moog_vcf_test
} // namespace kestro
