// The pulse generator against its closed form, a/N sum(k = 1..N) cos(2 pi k f t):
// numpy's FFT finds N equal lines of a/N.

#include "modules/oscillators/PulseGenerator.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/filters/ReferenceRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace pulse_generator_test {

using test::ModuleHarness;

constexpr std::int32_t kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Inputs {
    std::vector<double> f, a, n;
};

Inputs constant(std::size_t count, double hz, double amplitude, double harmonics) {
    return {std::vector<double>(count, hz), std::vector<double>(count, amplitude),
            std::vector<double>(count, harmonics)};
}

std::vector<double> render(const Inputs& in, bool sampleMode = false) {
    PulseGenerator m;
    ModuleHarness h(m, 64, kRate);
    h.setInput(PulseGenerator::FrequencyIn, in.f);
    h.setInput(PulseGenerator::AmplitudeIn, in.a);
    h.setInput(PulseGenerator::HarmonicsIn, in.n);
    std::vector<double> y = (sampleMode ? h.runSamples(in.f.size()) : h.runBlocks(in.f.size())).samples[0];
    y.resize(in.f.size());
    return y;
}

TEST(PulseGeneratorTest, IdentityAndPorts) {
    PulseGenerator m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.Pulse");
    EXPECT_EQ(m.getTypeName(), "Pulse");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    EXPECT_EQ(m.getGuiState(), 2);
    ModuleHarness h(m, 64, kRate);
    const auto& in = m.getChannels(DirectionInput);
    EXPECT_EQ(in[0].name, "Frequency Input (Hz) [0, 22050]");
    EXPECT_EQ(in[1].name, "Amplitude Input [0, 1]");
    EXPECT_EQ(in[2].name, "Number of harmonics");
}

// One second at 1000 Hz: N lines of a/N at 1000 to N x 1000 Hz, the first
// sample exactly a; with N = 1 the wave is a cos(2 pi f t).
TEST(PulseGeneratorTest, NEqualLinesOfAOverN) {
    for (int harmonics : {1, 5, 12}) {
        SCOPED_TRACE(harmonics);
        const double a = 0.8;
        const std::vector<double> y = render(constant(kRate, 1000.0, a, harmonics));
        EXPECT_EQ(y[0], static_cast<Sample>(a));
        std::string command = std::string(VORBEL_PYTHON3) + " '" +
                              vorbel::test::besideTestProgram(VORBEL_OSCILLATOR_REFERENCE) + "' spectrum " +
                              std::to_string(kRate) + " @IN@ @OUT@";
        for (int k = 1; k <= harmonics; ++k)
            command += " " + std::to_string(1000 * k);
        const std::vector<double> got = test::runReference(command, y, harmonics + 1);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(harmonics + 1)) << "oscillator_reference.py failed";
        for (int k = 0; k < harmonics; ++k)
            EXPECT_NEAR(got[k], a / harmonics, 1e-3 * a) << k + 1;
        EXPECT_LT(got.back(), -60.0);
        if (harmonics == 1) {
            for (std::size_t n = 0; n < 500; ++n)
                ASSERT_NEAR(y[n], a * std::cos(kTwoPi * 1000.0 * n / kRate), 1e-4) << n;
        }
    }
}

// A count of 0, below 0 or NaN is silent and the phase stands still, so the
// pulse resumes where it stopped. A huge count saturates.
TEST(PulseGeneratorTest, NoHarmonicsHoldsThePhase) {
    const Inputs plain = constant(400, 441.0, 1.0, 3);
    const std::vector<double> reference = render(plain);
    for (double none : {0.0, -2.0, 0.7, kNaN}) {
        SCOPED_TRACE(none);
        Inputs in = plain;
        in.n.insert(in.n.begin() + 100, 50, none);
        in.f.resize(450, 441.0);
        in.a.resize(450, 1.0);
        const std::vector<double> y = render(in);
        for (std::size_t n = 100; n < 150; ++n)
            ASSERT_EQ(y[n], 0.0) << n;
        for (std::size_t n = 150; n < 450; ++n)
            ASSERT_EQ(y[n], reference[n - 50]) << n;
    }
    for (double v : render(constant(200, 441.0, 1.0, 1e12)))
        ASSERT_TRUE(std::isfinite(v));
}

// Huge or non-finite frequencies: the phase wraps in one step (adding 512
// until it was not negative never ended for -1e20) and a NaN phase reads
// as 0, the peak.
TEST(PulseGeneratorTest, HugeAndNonFiniteFrequenciesKeepThePhaseInRange) {
    for (bool sampleMode : {false, true}) {
        Inputs in = constant(200, 441.0, 1.0, 4);
        in.f[10] = -1e20;
        in.f[20] = kNaN;
        in.f[30] = std::numeric_limits<double>::infinity();
        const std::vector<double> y = render(in, sampleMode);
        for (double v : y)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(y[21], 1.0);
        EXPECT_EQ(y[31], 1.0);
    }
}

// The one-sample form takes the block form's step: the same samples.
TEST(PulseGeneratorTest, SampleFormFollowsBlockForm) {
    Inputs in = constant(3000, 0.0, 0.0, 0.0);
    for (std::size_t n = 0; n < in.f.size(); ++n) {
        in.f[n] = 300.0 + static_cast<double>(n % 1000);
        in.a[n] = 0.5 + 0.4 * std::sin(0.01 * static_cast<double>(n));
        in.n[n] = 1.0 + static_cast<double>((n / 500) % 6);
    }
    EXPECT_EQ(render(in), render(in, true));
}

TEST(PulseGeneratorTest, StopStartsAtThePeak) {
    PulseGenerator m;
    ModuleHarness h(m, 64, kRate);
    h.setConstantInput(PulseGenerator::FrequencyIn, 441.0, 4096);
    h.setConstantInput(PulseGenerator::AmplitudeIn, 0.5, 4096);
    h.setConstantInput(PulseGenerator::HarmonicsIn, 3.0, 4096);
    h.runBlocks(100);
    m.stop();
    EXPECT_EQ(h.runBlocks(64).samples[0][0], 0.5);
}

TEST(PulseGeneratorTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    PulseGenerator m;
    ModuleHarness h(m, 64, kRate);
    h.setConstantInput(PulseGenerator::FrequencyIn, 1000.0, 1 << 12);
    h.setConstantInput(PulseGenerator::HarmonicsIn, 5.0, 1 << 12);
    h.pullBlock();
    test::AllocationCounter counter;
    h.pullBlock();
    h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace pulse_generator_test
} // namespace kestro
