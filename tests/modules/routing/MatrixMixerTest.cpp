#include "modules/routing/MatrixMixer.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/routing/SampleTolerance.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kestro {
namespace matrix_mixer_test {

using test::changeParameter;
using test::ModuleHarness;

TEST(MatrixMixerTest, TypesAndParameters) {
    struct Case {
        std::uint32_t n;
        bool stereo;
        const char* typeId;
        std::size_t ports;
    };
    const Case cases[] = {{4, true, "com.kestro.MatrixMixerS_4", 8}, {4, false, "com.kestro.MatrixMixer_4", 4},
                          {16, true, "com.kestro.MatrixMixerS_16", 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        MatrixMixer m(c.n, c.stereo);
        ModuleHarness harness(m, 16);
        EXPECT_EQ(m.getTypeId(), c.typeId);
        EXPECT_EQ(m.getTypeName(), "Matrix Mixer");
        EXPECT_TRUE(m.hasCapabilities(CapSampleMode));
        EXPECT_EQ(m.getChannels(DirectionInput).size(), c.ports);
        Parameter* p = m.getParameter(static_cast<std::int32_t>(c.n) + 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), " In 2 Out 2");
        EXPECT_EQ(p->getGuiKind(), GuiKnob);
        EXPECT_EQ(p->getMax(), 3.1622776601683795);
        std::string text;
        m.getValueText(p, text);
        EXPECT_EQ(text, "-oo dB");
        EXPECT_EQ(m.getParameter(static_cast<std::int32_t>(c.n * c.n)), nullptr);
    }
}

// Input k carries 10^k; a new mixer is silent; a gain of 1 from input 1 to
// output 2 fades in over 256 samples at 44.1 kHz, exactly k/256, in blocks
// of 64 and sample by sample.
TEST(MatrixMixerTest, CrossPointsFadeInAndSum) {
    for (bool samples : {false, true}) {
        SCOPED_TRACE(samples ? "samples" : "blocks");
        MatrixMixer m(4, false);
        ModuleHarness harness(m, 64, 44100);
        for (std::uint32_t k = 0; k < 4; ++k)
            harness.setConstantInput(k, k == 0 ? 1.0 : 10.0 * k, 8192);
        auto run = [&](std::size_t n) { return samples ? harness.runSamples(n) : harness.runBlocks(n); };
        auto out = run(64);
        for (const auto& channel : out.samples)
            for (double v : channel)
                ASSERT_EQ(v, 0.0);
        changeParameter(m, 1, 1.0);  // input 1 -> output 2
        out = run(512);
        for (std::size_t k = 0; k < 512; ++k) {
            ASSERT_EQ(out.samples[1][k], k < 256 ? k / 256.0 : 1.0) << k;
            ASSERT_EQ(out.samples[0][k], 0.0);
        }
        // A second input joins output 2 mid-block; both stay in the sum.
        harness.runBlocks(32);
        changeParameter(m, 4 * 2 + 1, 0.5);  // input 3 -> output 2
        out = run(512);
        EXPECT_EQ(out.samples[1][511], 1.0 + 0.5 * 20.0);
        // Back to 0: a fade out over one ramp.
        changeParameter(m, 1, 0.0);
        out = run(512);
        EXPECT_EQ(out.samples[1][128], 0.5 * 1.0 + 10.0);
        EXPECT_EQ(out.samples[1][300], 10.0);
    }
}

TEST(MatrixMixerTest, StereoPairsShareTheirGain) {
    MatrixMixer m(4, true);
    ModuleHarness harness(m, 64, 44100);
    harness.setConstantInput(2, 3.0, 4096);
    harness.setConstantInput(3, -4.0, 4096);
    changeParameter(m, 1 * 4 + 2, 2.0);  // pair 2 -> pair 3
    const auto out = harness.runBlocks(512);
    EXPECT_EQ(out.samples[4][300], 6.0);
    EXPECT_EQ(out.samples[5][300], -8.0);
    EXPECT_EQ(out.samples[2][300], 0.0);
}

TEST(MatrixMixerTest, RateChangeKeepsARunningRamp) {
    MatrixMixer m(4, false);
    ModuleHarness harness(m, 64, 44100);
    harness.setConstantInput(0, 1.0, 8192);
    changeParameter(m, 0, 1.0);
    harness.runBlocks(128);
    harness.changeContext(64, 48000);
    const auto out = harness.runBlocks(256);
    EXPECT_EQ(out.samples[0][0], 0.5);
    EXPECT_EQ(out.samples[0][128], 1.0);
    // The next ramp has the new length: 279 samples.
    changeParameter(m, 0, 0.0);
    const auto down = harness.runBlocks(512);
    EXPECT_GT(down.samples[0][277], 0.0);
    EXPECT_EQ(down.samples[0][279], 0.0);
}

// Cross-points into one output add up in the port's sample type, in input
// order, in both forms: at gains of 1, 1 + 2^-24 + 2^-24 is 1 in 32-bit
// samples (each addition rounds to even) and 1 + 2^-23 in 64-bit ones.
TEST(MatrixMixerTest, BlocksAndSamplesRoundTheirSumsAlike) {
    const double tiny = std::ldexp(1.0, -24);
    const auto t = static_cast<Sample>(tiny);
    const Sample want = static_cast<Sample>(Sample(1) + t) + t;
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        MatrixMixer m(4, stereo);
        ModuleHarness harness(m, 64, 44100);
        const std::uint32_t per = stereo ? 2 : 1;
        for (std::uint32_t in = 0; in < 3; ++in) {
            changeParameter(m, static_cast<std::int32_t>(in * 4 + 2), 1.0);
            for (std::uint32_t c = 0; c < per; ++c)
                harness.setConstantInput(in * per + c, in == 0 ? 1.0 : tiny, 1024);
        }
        harness.runBlocks(512);  // past the fade-in: the gains are exactly 1
        const auto blocks = harness.runBlocks(64);
        const auto samples = harness.runSamples(64);
        for (std::uint32_t c = 0; c < per; ++c) {
            EXPECT_EQ(blocks.samples[2 * per + c][5], want);
            EXPECT_EQ(samples.samples[2 * per + c][5], want);
        }
    }
}

// A NaN or an infinity on input 1 reaches only the outputs it is mixed into:
// with its gains at 0 (-oo dB), output 1 carries input 2 (gain 1, after the
// fade-in) and outputs 2 and 3 silence, exactly, in blocks and sample by
// sample; output 3 had input 1 faded in and back out to 0.
TEST(MatrixMixerTest, NonFiniteInputsStayOffOutputsAtGainZero) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::nan(""), inf, -inf})
        for (bool samples : {false, true}) {
            SCOPED_TRACE(testing::Message() << bad << (samples ? " samples" : " blocks"));
            MatrixMixer m(4, false);
            ModuleHarness harness(m, 64, 44100);
            auto run = [&](std::size_t n) { return samples ? harness.runSamples(n) : harness.runBlocks(n); };
            harness.setConstantInput(0, bad, 4096);
            harness.setConstantInput(1, 0.5, 4096);
            changeParameter(m, 1 * 4 + 0, 1.0);
            changeParameter(m, 0 * 4 + 2, 1.0);
            run(512);
            changeParameter(m, 0 * 4 + 2, 0.0);
            run(512);
            const auto out = run(64);
            EXPECT_EQ(std::count(out.samples[0].begin(), out.samples[0].end(), 0.5), 64);
            EXPECT_EQ(std::count(out.samples[1].begin(), out.samples[1].end(), 0.0), 64);
            EXPECT_EQ(std::count(out.samples[2].begin(), out.samples[2].end(), 0.0), 64);
        }
}

TEST(MatrixMixerTest, NoAllocationWhileRendering) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    MatrixMixer m(16, true);
    ModuleHarness harness(m, 64, 44100);
    for (std::int32_t k = 0; k < 256; k += 17)
        changeParameter(m, k, 1.0);
    harness.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace matrix_mixer_test
} // namespace kestro
