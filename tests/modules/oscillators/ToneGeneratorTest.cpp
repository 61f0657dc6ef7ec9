// The basic oscillator: the 512-point path against the closed-form waves it
// interpolates, the band-limited path by numpy's FFT against the harmonic
// series (oscillator_reference.py), and its fault behaviour.

#include "modules/oscillators/ToneGenerator.h"

#include "engine/parameters/Parameter.h"
#include "modules/oscillators/BandLimitedTableSet.h"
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
namespace tone_generator_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr bool kDouble = std::is_same_v<Sample, double>;
// Linear interpolation in the 512-point sine, and float samples.
constexpr double kTableTolerance = 3e-5;

void setParameter(ToneGenerator& m, std::int32_t id, double v) {
    Parameter* p = m.getParameter(id);
    if (id == ToneGenerator::BandLimitedId)
        p->setValue(v != 0.0);
    else
        p->setValue(v);
    m.parameterChanged(id, p);
}

struct Inputs {
    std::vector<double> f, a, r, o;
};

Inputs constant(std::size_t n, double hz, double amplitude = 1.0) {
    return {std::vector<double>(n, hz), std::vector<double>(n, amplitude), std::vector<double>(n, 0.0),
            std::vector<double>(n, 0.0)};
}

std::vector<double> render(double wave, bool bandLimited, const Inputs& in, bool sampleMode = false) {
    ToneGenerator m;
    m.seedRandom(3);
    setParameter(m, ToneGenerator::WaveTypeId, wave);
    setParameter(m, ToneGenerator::BandLimitedId, bandLimited ? 1.0 : 0.0);
    ModuleHarness h(m, 64, kRate);
    h.setInput(ToneGenerator::FrequencyIn, in.f);
    h.setInput(ToneGenerator::AmplitudeIn, in.a);
    h.setInput(ToneGenerator::ResetIn, in.r);
    h.setInput(ToneGenerator::OffsetIn, in.o);
    std::vector<double> y = (sampleMode ? h.runSamples(in.f.size()) : h.runBlocks(in.f.size())).samples[0];
    y.resize(in.f.size());
    return y;
}

// Amplitudes at freqs, then the strongest other bin in dB, by numpy.
std::vector<double> spectrum(const std::vector<double>& y, const std::vector<double>& freqs) {
    std::string command = std::string(VORBEL_PYTHON3) + " '" +
                          vorbel::test::besideTestProgram(VORBEL_OSCILLATOR_REFERENCE) + "' spectrum " +
                          std::to_string(kRate) + " @IN@ @OUT@";
    for (double f : freqs)
        command += " " + std::to_string(f);
    return test::runReference(command, y, freqs.size() + 1);
}

TEST(ToneGeneratorTest, IdentityPortsAndParameters) {
    ToneGenerator m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.Oscillator");
    EXPECT_EQ(m.getTypeName(), "Oscillator");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    const Parameter* wave = m.getParameter(ToneGenerator::WaveTypeId);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->getName(), "Wave Type");
    const Parameter* limited = m.getParameter(ToneGenerator::BandLimitedId);
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(limited->getName(), "Band Limited");
    ModuleHarness h(m, 64, kRate);
    const auto& in = m.getChannels(DirectionInput);
    EXPECT_EQ(in[0].name, "Frequency Input (Hz) [0, 22050]");
    EXPECT_EQ(in[1].name, "Amplitude Input [0, 1]");
    EXPECT_EQ(in[2].name, "Phase Reset");
    EXPECT_EQ(in[3].name, "Phase Offset [0, 1[");
    // Sine after the all-parameters report: band limiting does not apply.
    EXPECT_FALSE(limited->isEditable());
}

// "Band Limited" is editable only for the three shapes it applies to; its
// value survives a trip through Sine.
TEST(ToneGeneratorTest, BandLimitedIsEditableOnlyForTriangleSawAndSquare) {
    ToneGenerator m;
    ModuleHarness h(m, 64, kRate);
    const Parameter* limited = m.getParameter(ToneGenerator::BandLimitedId);
    const bool editable[] = {false, true, true, true, false, false};
    for (int wave = 0; wave < 6; ++wave) {
        setParameter(m, ToneGenerator::WaveTypeId, wave);
        EXPECT_EQ(limited->isEditable(), editable[wave]) << wave;
    }
    bool on = false;
    limited->getValue(on);
    EXPECT_TRUE(on);
}

// The phase advances before it is read: after a reset the first sample is
// the wave one increment on, not 0. Offsets shift the read position only;
// a negative frequency runs the wave backwards.
TEST(ToneGeneratorTest, TablePathFollowsTheClosedFormWaves) {
    struct Case {
        const char* what;
        double wave;
        double hz;
        double offset;
        double (*shape)(double cycles);
    };
    auto sine = [](double c) { return std::sin(kTwoPi * c); };
    auto ramp = [](double c) { return c - std::floor(c); };
    const Case cases[] = {
        {"sine", 0, 1000.0, 0.0, sine},
        {"sine, quarter offset", 0, 1000.0, 0.25, sine},
        {"sine backwards", 0, -1000.0, 0.0, sine},
        {"ramp", 5, 441.0, 0.5, ramp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in = constant(2000, c.hz, 0.5);
        in.o.assign(in.o.size(), c.offset);
        const std::vector<double> y = render(c.wave, true, in);
        const double offset = c.offset;
        for (std::size_t n = 0; n < y.size(); ++n) {
            const double cycles = c.hz * static_cast<double>(n + 1) / kRate + offset;
            const double want = 0.5 * c.shape(cycles);
            // The ramp jumps back at whole cycles: skip the edge samples.
            if (c.wave == 5 && std::fabs(cycles - std::round(cycles)) < 2.0 / 512)
                continue;
            ASSERT_NEAR(y[n], want, kTableTolerance) << n;
        }
    }
}

// A huge negative offset wraps in one step (once it took forever); its
// rounding swallows the phase, so the sine reads position 0.
TEST(ToneGeneratorTest, HugeOffsetsWrapInOneStep) {
    for (double offset : {-1e20, 1e20}) {
        Inputs in = constant(256, 1000.0);
        in.o.assign(in.o.size(), offset);
        for (double v : render(0, false, in))
            ASSERT_EQ(v, 0.0) << offset;
    }
}

// Phase modulation by a bipolar signal: a negative offset reads the wave
// that far back, as the same offset a whole cycle on does, on both paths
// and both forms (the band-limited path once read position 0 for every
// sample whose phase plus offset fell below 0, a flat stretch each cycle).
TEST(ToneGeneratorTest, NegativeOffsetsReadOneCycleOn) {
    for (double wave : {1.0, 2.0, 3.0}) {
        for (bool bandLimited : {true, false}) {
            for (bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << wave << " " << bandLimited << " " << sampleMode);
                Inputs in = constant(1000, 441.0);
                Inputs on = in;
                for (std::size_t n = 0; n < in.o.size(); ++n) {
                    in.o[n] = -0.25 - std::floor(static_cast<double>(n) / 250.0);  // -0.25, -1.25, ...
                    on.o[n] = 0.75;
                }
                const std::vector<double> back = render(wave, bandLimited, in, sampleMode);
                const std::vector<double> ahead = render(wave, bandLimited, on, sampleMode);
                for (std::size_t n = 0; n < back.size(); ++n)
                    ASSERT_NEAR(back[n], ahead[n], 1e-6) << n;
            }
        }
    }
}

// A reset of exactly 1.0 on every sample holds the phase at one increment;
// 0.999 does not reset.
TEST(ToneGeneratorTest, ResetOfExactlyOneRestartsThePhase) {
    Inputs in = constant(256, 1000.0);
    in.r.assign(in.r.size(), 1.0);
    for (double v : render(0, false, in))
        ASSERT_NEAR(v, std::sin(kTwoPi * 1000.0 / kRate), kTableTolerance);
    in.r.assign(in.r.size(), 0.999);
    const std::vector<double> y = render(0, false, in);
    EXPECT_NEAR(y[100], std::sin(kTwoPi * 1000.0 * 101 / kRate), kTableTolerance);
    // A reset in the middle: the wave starts over there.
    in.r.assign(in.r.size(), 0.0);
    in.r[100] = 1.0;
    const std::vector<double> z = render(0, false, in);
    EXPECT_NEAR(z[100], std::sin(kTwoPi * 1000.0 / kRate), kTableTolerance);
    EXPECT_NEAR(z[110], std::sin(kTwoPi * 1000.0 * 11 / kRate), kTableTolerance);
}

// Above half the rate the block form is silent and the phase waits; the
// one-sample form keeps reading the table.
TEST(ToneGeneratorTest, AboveHalfTheRateTheBlockFormIsSilentAndHoldsThePhase) {
    Inputs in = constant(300, 1000.0);
    for (std::size_t n = 100; n < 200; ++n)
        in.f[n] = 30000.0;
    const std::vector<double> blocks = render(0, false, in);
    for (std::size_t n = 100; n < 200; ++n)
        ASSERT_EQ(blocks[n], 0.0) << n;
    EXPECT_NEAR(blocks[200], std::sin(kTwoPi * 1000.0 * 101 / kRate), kTableTolerance);
    const std::vector<double> samples = render(0, false, in, true);
    EXPECT_NEAR(samples[100], std::sin(kTwoPi * (1000.0 * 100 + 30000.0) / kRate), 1e-3);
}

// Phases that are not finite read as 0 instead of indexing anywhere, and
// the wave goes on from there.
TEST(ToneGeneratorTest, NonFinitePhasesReadAsZero) {
    for (double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        for (bool sampleMode : {false, true}) {
            Inputs in = constant(200, 1000.0);
            in.o[50] = bad;
            // +inf is above half the rate: the block form is silent for it.
            in.f[60] = !sampleMode && bad > 0.0 ? kNaN : bad;
            const std::vector<double> y = render(0, false, in, sampleMode);
            EXPECT_EQ(y[50], 0.0);  // position 0 of the sine
            EXPECT_EQ(y[60], 0.0);  // the phase itself became 0
            EXPECT_NEAR(y[70], std::sin(kTwoPi * 1000.0 * 10 / kRate), 1e-3);
        }
    }
}

// A stored "Wave Type" beyond the list reads as its nearest entry.
TEST(ToneGeneratorTest, WaveTypeOutsideTheListReadsAsTheNearestEntry) {
    const Inputs in = constant(256, 441.0);
    const std::vector<double> ramp = render(5, false, in);
    const std::vector<double> sine = render(0, false, in);
    EXPECT_EQ(render(9, false, in), ramp);
    EXPECT_EQ(render(1e9, false, in), ramp);
    EXPECT_EQ(render(-3, false, in), sine);
    EXPECT_EQ(render(kNaN, false, in), sine);
}

// Noise: a uniform draw in [-1, 1) times the amplitude; the other inputs are
// ignored.
TEST(ToneGeneratorTest, NoiseIgnoresFrequencyResetAndOffset) {
    Inputs in = constant(4096, 1000.0, 0.25);
    in.r.assign(in.r.size(), 1.0);
    const std::vector<double> y = render(4, true, in);
    double sum = 0.0;
    for (double v : y) {
        ASSERT_GE(v, -0.25);
        ASSERT_LT(v, 0.25);
        sum += v;
    }
    EXPECT_NEAR(sum / static_cast<double>(y.size()), 0.0, 0.02);
    EXPECT_GT(std::fabs(y[1] - y[0]) + std::fabs(y[2] - y[1]), 0.0);
}

// One second at 1000 Hz (H = 21.05): harmonic r at blendGain times its
// series amplitude up to table K = 21, harmonic K + 1 = 23 faded in by
// w = 0.05 (aliased to 21100 Hz), nothing else above -100 dB.
TEST(ToneGeneratorTest, BandLimitedSpectraFollowTheirHarmonicSeries) {
    struct Case {
        const char* what;
        double wave;
        double blendGain;
        bool oddOnly;
        double (*amplitude)(double r);
    };
    const Case cases[] = {
        {"square", 3, 1.0599058803578243, true, [](double r) { return 1.0 / r; }},
        {"saw", 2, 1.0705491917353602, false, [](double r) { return 1.0 / (2.0 * r); }},
        {"triangle", 1, 0.8120640231275834, true, [](double r) { return 1.0 / (r * r); }},
    };
    const double w = 0.05;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> y = render(c.wave, true, constant(kRate, 1000.0));
        // Table 21 holds harmonics 1 to 22, table 22 adds harmonic 23.
        std::vector<double> freqs, want;
        for (int r = 1; r <= 23; r += c.oddOnly ? 2 : 1) {
            freqs.push_back(r == 23 ? kRate - 23000.0 : 1000.0 * r);
            want.push_back(c.blendGain * c.amplitude(r) * (r == 23 ? w : 1.0));
        }
        const std::vector<double> got = spectrum(y, freqs);
        ASSERT_EQ(got.size(), freqs.size() + 1) << "oscillator_reference.py failed";
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(got[k], want[k], 2e-4 * want[0]) << freqs[k];
        EXPECT_LT(got.back(), -100.0);
    }
}

// Below half the rate over 400 the full table is read alone: at 15 Hz the
// saw holds 400 harmonics of 1/(2r); above a quarter of the rate the
// triangle is its fundamental times 0.8120640231275834, starting at 0.
TEST(ToneGeneratorTest, BandLimitedEndsUseOneTable) {
    const std::vector<double> saw = render(2, true, constant(kRate, 15.0));
    std::vector<double> freqs, want;
    for (int r = 1; r <= 400; ++r) {
        freqs.push_back(15.0 * r);
        want.push_back(1.0 / (2.0 * r));
    }
    const std::vector<double> got = spectrum(saw, freqs);
    ASSERT_EQ(got.size(), freqs.size() + 1) << "oscillator_reference.py failed";
    // Linear interpolation in 4096 points dulls the highest harmonics a
    // little (3 % at the 400th).
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], (k < 50 ? 1e-3 : 0.04) * want[k]) << freqs[k];
    EXPECT_LT(got.back(), -90.0);

    const std::vector<double> tri = render(1, true, constant(1000, 12000.0));
    for (std::size_t n = 0; n < tri.size(); ++n)
        ASSERT_NEAR(tri[n], 0.8120640231275834 * std::sin(kTwoPi * 12000.0 * n / kRate), 1e-5) << n;
}

// Amplitude 0, frequency 0 or at least half the rate: silence, the phase
// holds and a reset sample is ignored. A negative frequency sounds as its
// magnitude in blocks; the one-sample form is silent for it.
TEST(ToneGeneratorTest, BandLimitedSilenceAndNegativeFrequencies) {
    Inputs in = constant(200, 12000.0);
    for (std::size_t n = 50; n < 100; ++n) {
        in.a[n] = 0.0;
        in.r[n] = 1.0;
    }
    const std::vector<double> y = render(1, true, in);
    for (std::size_t n = 50; n < 100; ++n)
        ASSERT_EQ(y[n], 0.0);
    EXPECT_NEAR(y[100], 0.8120640231275834 * std::sin(kTwoPi * 12000.0 * 50 / kRate), 1e-5);

    const std::vector<double> backwards = render(1, true, constant(200, -12000.0));
    EXPECT_EQ(backwards, render(1, true, constant(200, 12000.0)));
    for (double v : render(1, true, constant(200, -12000.0), true))
        ASSERT_EQ(v, 0.0);
    for (double v : render(3, true, constant(200, 22050.0)))
        ASSERT_EQ(v, 0.0);
}

// Tiny and NaN frequencies once overflowed the table index; H is compared
// with 399 first and NaN reads the fundamental's table, so every output is
// finite and within the wave's range.
TEST(ToneGeneratorTest, TinyAndNaNFrequenciesKeepTheTableIndexInRange) {
    for (double hz : {1e-30, 1e-300, kNaN}) {
        SCOPED_TRACE(hz);
        for (double wave : {1.0, 2.0, 3.0}) {
            for (bool sampleMode : {false, true}) {
                for (double v : render(wave, true, constant(256, hz), sampleMode)) {
                    ASSERT_TRUE(std::isfinite(v));
                    ASSERT_LE(std::fabs(v), 1.2);
                }
            }
        }
    }
}

// Below half the rate the one-sample form gives the block form's samples
// exactly, on both paths.
TEST(ToneGeneratorTest, SampleFormEqualsBlockForm) {
    Inputs in = constant(3000, 0.0, 0.0);
    for (std::size_t n = 0; n < in.f.size(); ++n) {
        in.f[n] = 200.0 + 3.0 * static_cast<double>(n % 2000);
        in.a[n] = 0.5 + 0.4 * std::sin(0.01 * static_cast<double>(n));
        in.r[n] = n % 700 == 0 ? 1.0 : 0.0;
        in.o[n] = 0.1 * std::sin(0.003 * static_cast<double>(n));
    }
    for (double wave : {1.0, 2.0, 3.0})
        EXPECT_EQ(render(wave, true, in), render(wave, true, in, true)) << wave;
    for (double wave : {0.0, 1.0, 2.0, 3.0, 5.0})
        EXPECT_EQ(render(wave, false, in), render(wave, false, in, true)) << wave;
}

// stop starts every phase over: the triangle's at 0.75, so it starts at 0
// and rises.
TEST(ToneGeneratorTest, StopStartsThePhasesOver) {
    ToneGenerator m;
    setParameter(m, ToneGenerator::WaveTypeId, 1);
    ModuleHarness h(m, 64, kRate);
    h.setConstantInput(ToneGenerator::FrequencyIn, 12000.0, 4096);
    h.setConstantInput(ToneGenerator::AmplitudeIn, 1.0, 4096);
    const std::vector<double> first = h.runBlocks(64).samples[0];
    h.runBlocks(77);
    m.stop();
    const std::vector<double> again = h.runBlocks(64).samples[0];
    EXPECT_EQ(first, again);
    EXPECT_NEAR(first[0], 0.0, 1e-12);
    EXPECT_GT(first[1], 0.0);
}

// The shared sets go at shutdown and come back at the next set-up; an
// oscillator that holds them keeps sounding meanwhile.
TEST(ToneGeneratorTest, SharedSetsAreReleasedAndBuiltAgain) {
    ToneGenerator m;
    setParameter(m, ToneGenerator::WaveTypeId, 1);
    ModuleHarness h(m, 64, kRate);
    h.setConstantInput(ToneGenerator::FrequencyIn, 12000.0, 4096);
    h.setConstantInput(ToneGenerator::AmplitudeIn, 1.0, 4096);
    EXPECT_TRUE(BandLimitedTableSet::sharedBuilt());
    BandLimitedTableSet::releaseShared();
    EXPECT_FALSE(BandLimitedTableSet::sharedBuilt());
    const std::vector<double> y = h.runBlocks(64).samples[0];
    EXPECT_NEAR(y[1], 0.8120640231275834 * std::sin(kTwoPi * 12000.0 / kRate), 1e-5);
    ToneGenerator later;
    ModuleHarness h2(later, 64, kRate);
    EXPECT_TRUE(BandLimitedTableSet::sharedBuilt());
}

TEST(ToneGeneratorTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    ToneGenerator m;
    ModuleHarness h(m, 64, kRate);
    h.setConstantInput(ToneGenerator::FrequencyIn, 1000.0, 1 << 12);
    h.setConstantInput(ToneGenerator::AmplitudeIn, 1.0, 1 << 12);
    h.pullBlock();
    for (double wave : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
        setParameter(m, ToneGenerator::WaveTypeId, wave);
        test::AllocationCounter counter;
        h.pullBlock();
        h.pullBlock();
        EXPECT_EQ(counter.count(), 0u) << wave;
    }
}

} // namespace tone_generator_test
} // namespace kestro
