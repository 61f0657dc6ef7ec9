/*
 * Checks the gains of four two-sided fading modules against an independent table of nine gain
 * laws. Two of them mix two stereo pairs into one, the other two spread one pair over two. The
 * plain forms take the fader from parameter 0 and the law from parameter 1 and ramp their gains
 * over 256 samples. The basic forms take the law from parameter 0 and the fade position from their
 * last input, with no ramp. The tests therefore read plain forms only after the ramp has ended,
 * unless the ramp itself is measured, and use both block and single-sample rendering.
 */
#include "modules/routing/BasicCrossFader.h"
#include "modules/routing/BasicFrossCader.h"
#include "modules/routing/CrossFader.h"
#include "modules/routing/FrossCader.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/routing/SampleTolerance.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kestro {
namespace crossfader_test {

using test::changeParameter;
using test::ModuleHarness;

// The fader parameter runs from 0 to kHalfPi with its middle at kQuarterPi, while the basic forms'
// fade input runs from 0 to 1. Dividing a fader value by kHalfPi converts the first scale to the
// second.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;

// The nine laws written out from their table: g1, g2 at position p.
void lawReference(int law, double p, double& g1, double& g2) {
    // The cosine and sine laws need an angle, so position 0 .. 1 is stretched to 0 .. pi/2; the
    // linear and root laws use p directly.
    const double t = p * kHalfPi;
    const double lin = 1.0 - p;
    // The guards matter for positions outside 0 .. 1, which the basic forms accept: pow of a
    // negative number with exponent 0.5 is NaN. At p = 1.5, lin is -0.5, so r1 is 0 and r2 is
    // about 1.2247.
    const double r1 = lin > 0 ? std::pow(lin, 0.5) : 0.0;
    const double r2 = p > 0 ? std::pow(p, 0.5) : 0.0;
    // Both tables are indexed by the law number and must be read as columns: law 6, for example,
    // pairs the root r1 with sin(t), and law 8 pairs lin with the root r2.
    const double g1s[] = {std::cos(t), lin, std::cos(t), lin, r1, r1, r1, std::cos(t), lin};
    const double g2s[] = {std::sin(t), p, p, std::sin(t), r2, p, std::sin(t), r2, r2};
    g1 = g1s[law];
    g2 = g2s[law];
}

TEST(CrossfaderTest, TypesAndPorts) {
    CrossFader cf;
    FrossCader fc;
    BasicCrossFader bcf;
    BasicFrossCader bfc;
    struct Case {
        Vorbel* module;
        const char* typeId;
        const char* name;
        std::size_t ins, outs;
        // Null for the modules whose fader is a parameter; the basic ones name the extra input
        // that carries it, which makes their input count one higher.
        const char* fadeName;
    };
    const Case cases[] = {{&cf, "com.kestro.CrossFader", "CrossFader", 4, 2, nullptr},
                          {&fc, "com.kestro.FaderCross", "FaderCross", 2, 4, nullptr},
                          {&bcf, "com.kestro.BasicCrossFader", "CrossFader", 5, 2, "Fade value [0,1]"},
                          {&bfc, "com.kestro.BasicFaderCross", "FaderCross", 3, 4, "Fade value [0,1]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        ModuleHarness harness(*c.module, 16);
        EXPECT_EQ(c.module->getTypeId(), c.typeId);
        EXPECT_EQ(c.module->getTypeName(), c.name);
        EXPECT_TRUE(c.module->hasCapabilities(CapSampleMode));
        const auto& in = c.module->getChannels(DirectionInput);
        ASSERT_EQ(in.size(), c.ins);
        EXPECT_EQ(c.module->getChannels(DirectionOutput).size(), c.outs);
        if (c.fadeName) {
            // The fade input has to come last, so that the audio inputs keep the same indexes as
            // in the plain forms.
            EXPECT_EQ(in.back().name, c.fadeName);
        }
    }
    // Inputs 0 and 1 belong to the left signal, 2 and 3 to the right one. The other tests rely on
    // this order when they feed one side by index.
    EXPECT_EQ(bcf.getChannels(DirectionInput)[0].name, "Left Signal L");
    EXPECT_EQ(bcf.getChannels(DirectionInput)[3].name, "Right Signal R");
}

// Every law at three fader positions, after the fade-in ramp: output 1 of
// the crossfader is g1 x input 1 + g2 x input 3; the fader-cross spreads.
TEST(CrossfaderTest, LawsAtTheFaderPositions) {
    const double positions[] = {0.0, kQuarterPi, kHalfPi, 0.3};
    for (int law = 0; law < 9; ++law)
        for (double x : positions) {
            SCOPED_TRACE(testing::Message() << "law " << law << " fader " << x);
            double g1 = 0, g2 = 0;
            lawReference(law, x / kHalfPi, g1, g2);
            // The reference gives cos(pi/2) as about 6.1e-17, while the expected gain for this law
            // at the right end is a plain 0.
            if (law == 0 && x == kHalfPi)
                g1 = 0.0;
            CrossFader cf;
            changeParameter(cf, 1, law);
            changeParameter(cf, 0, x);
            ModuleHarness h1(cf, 64, 44100);
            // Four different constants make a swapped channel or side visible in the result. With
            // law 1 at pi/4 both gains are 0.5, so output 0 is 0.5 + 5 = 5.5 and output 1 is 1 +
            // 10 = 11.
            h1.setConstantInput(0, 1.0, 1024);
            h1.setConstantInput(1, 2.0, 1024);
            h1.setConstantInput(2, 10.0, 1024);
            h1.setConstantInput(3, 20.0, 1024);
            auto out = h1.runBlocks(512);
            // Sample 300 lies past the 256-sample ramp, so the gains have settled.
            EXPECT_NEAR(out.samples[0][300], g1 * 1.0 + g2 * 10.0, test::kSampleTolerance);
            EXPECT_NEAR(out.samples[1][300], g1 * 2.0 + g2 * 20.0, test::kSampleTolerance);
            FrossCader fc;
            changeParameter(fc, 1, law);
            changeParameter(fc, 0, x);
            ModuleHarness h2(fc, 64, 44100);
            h2.setConstantInput(0, 1.0, 1024);
            h2.setConstantInput(1, 2.0, 1024);
            // The spreading module is rendered one sample at a time here, in contrast to the block
            // rendering above, so the test touches both ways of rendering.
            out = h2.runSamples(512);
            EXPECT_NEAR(out.samples[0][300], g1, test::kSampleTolerance);
            EXPECT_NEAR(out.samples[1][300], 2.0 * g1, test::kSampleTolerance);
            EXPECT_NEAR(out.samples[2][300], g2, test::kSampleTolerance);
            EXPECT_NEAR(out.samples[3][300], 2.0 * g2, test::kSampleTolerance);
        }
}

// A fader value from a link or OSC outside 0 .. pi/2 is held to the nearer
// end; NaN leaves the gains where they were. Law "Linear/Linear", from pi/4.
TEST(CrossfaderTest, FaderValuesOutsideTheRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double fader;
        double g1, g2;
    };
    // With inputs 1 and 2 the crossfader yields g1 + 2 x g2: 1.5 when NaN leaves the gains at 0.5
    // each, 2 when the fader is held at the right end and 1 at the left end.
    const Case cases[] = {{std::nan(""), 0.5, 0.5}, {inf, 0.0, 1.0}, {-inf, 1.0, 0.0},
                          {1e300, 0.0, 1.0},        {-5.0, 1.0, 0.0}, {2.0, 0.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fader " << c.fader);
        CrossFader cf;
        FrossCader fc;
        ModuleHarness h1(cf, 64, 44100);
        ModuleHarness h2(fc, 64, 44100);
        h1.setConstantInput(0, 1.0, 4096);
        h1.setConstantInput(2, 2.0, 4096);
        h2.setConstantInput(0, 1.0, 4096);
        for (Vorbel* m : {static_cast<Vorbel*>(&cf), static_cast<Vorbel*>(&fc)})
            changeParameter(*m, 1, 1);
        // These 512 samples let the gains settle at the default middle position under law 1. The
        // bad value then arrives at known gains of 0.5, which is what the NaN case must preserve.
        h1.runBlocks(512);
        h2.runBlocks(512);
        changeParameter(cf, 0, c.fader);
        changeParameter(fc, 0, c.fader);
        const auto crossed = h1.runBlocks(512);
        const auto spread = h2.runBlocks(512);
        // Sample 511 comes after the second ramp has finished. Exact equality works because the
        // expected gains 0, 0.5 and 1 have exact binary values.
        EXPECT_EQ(crossed.samples[0][511], c.g1 + 2.0 * c.g2);
        EXPECT_EQ(spread.samples[0][511], c.g1);
        EXPECT_EQ(spread.samples[2][511], c.g2);
    }
}

TEST(CrossfaderTest, DefaultsAndRamp) {
    CrossFader cf;
    ModuleHarness harness(cf, 64, 44100);
    harness.setConstantInput(0, 1.0, 4096);
    harness.setConstantInput(2, 1.0, 4096);
    auto out = harness.runBlocks(512);
    const double sum = std::cos(kQuarterPi) + std::sin(kQuarterPi);
    // The gains start from 0, not from their target, so the first 256 samples rise in a straight
    // line. The sum is about 1.4142, which gives about 0.7071 at sample 128.
    for (std::size_t k = 0; k < 256; ++k)
        ASSERT_NEAR(out.samples[0][k], k / 256.0 * sum, test::kSampleTolerance) << k;
    // Written-out digits keep this exact comparison independent of how the math library rounds cos
    // and sin.
    EXPECT_EQ(out.samples[0][300], test::stored(0.7071067811865476 + 0.7071067811865475));
    // Linear/Linear, 0 -> pi/2: 256 samples; a move 100 samples later restarts.
    changeParameter(cf, 1, 1);
    // The expected values below hold no share of input 2, so output 0 shows g1 alone, which under
    // law 1 moves between 1 and 0.
    changeParameter(cf, 0, 0.0);
    harness.setConstantInput(2, 0.0, 0);
    harness.runBlocks(512);
    changeParameter(cf, 0, kHalfPi);
    out = harness.runSamples(100);
    // The first sample of a ramp still has the old gain, so sample 99 has taken 99 steps: 1 -
    // 99/256, about 0.613.
    EXPECT_NEAR(out.samples[0][99], 1.0 - 99.0 / 256.0, test::kSampleTolerance);
    changeParameter(cf, 0, 0.0);
    out = harness.runSamples(300);
    // The next sample would have taken 100 steps, which leaves 0.609375. The new ramp must start
    // from this value, since starting from either end would make the output jump.
    const double reached = 1.0 - 100.0 / 256.0;
    EXPECT_NEAR(out.samples[0][0], reached, test::kSampleTolerance);
    // A restarted ramp takes the full 256 samples even over a shorter distance. Halfway, at sample
    // 128, it has covered half of the missing 0.390625 and stands at 0.8046875; at 256 it reaches
    // 1 exactly.
    EXPECT_NEAR(out.samples[0][128], reached + 128.0 * (1.0 - reached) / 256.0, test::kSampleTolerance);
    EXPECT_EQ(out.samples[0][256], 1.0);
}

TEST(CrossfaderTest, FaderValueText) {
    CrossFader cf;
    Parameter* fader = cf.getParameter(0);
    struct Case {
        double x;
        const char* text;
    };
    // The two ends and the middle read as words. A value of pi/8 lies halfway between the left end
    // and the middle and reads as -0.5, on a scale where the middle is 0 and the left end -1.
    const Case cases[] = {{0.0, "Left Signal"}, {kQuarterPi, "Both Signals"}, {kHalfPi, "Right Signal"},
                          {kQuarterPi / 2, "-0.500000"}};
    for (const Case& c : cases) {
        fader->setValue(c.x);
        std::string text;
        EXPECT_TRUE(cf.getValueText(fader, text));
        EXPECT_EQ(text, c.text);
    }
}

// The basic forms follow the fade input sample by sample, unclamped.
TEST(CrossfaderTest, BasicFormsFollowTheFadeInput) {
    struct Case {
        int law;
        double v;
    };
    // Cases 1.5 and -0.5 lie outside 0 .. 1 and show the missing clamp. Law 1 at -0.5 gives gains
    // of 1.5 and -0.5, so the crossfader, fed 1 and 10, must put out 1.5 - 5 = -3.5.
    const Case cases[] = {{8, 0.25}, {6, 0.25}, {4, 1.5}, {1, -0.5}, {0, 1.0}, {2, 1.0}, {7, 0.6}, {3, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "law " << c.law << " v " << c.v);
        double g1 = 0, g2 = 0;
        lawReference(c.law, c.v, g1, g2);
        for (bool samples : {false, true}) {
            BasicFrossCader fc;
            ModuleHarness h(fc, 16);
            changeParameter(fc, 0, c.law);
            h.setConstantInput(0, 1.0, 64);
            h.setConstantInput(1, 3.0, 64);
            h.setConstantInput(2, c.v, 64);
            auto out = samples ? h.runSamples(16) : h.runBlocks(16);
            // Only the spreading form is expected to have a plain 0 here; the crossfader below is
            // compared with the unchanged g1.
            const double fg1 = (c.law == 0 && c.v == 1.0) ? 0.0 : g1;
            // Sample 5 can be read straight away because the gains come from the fade input at
            // that same sample and there is no ramp to wait for.
            EXPECT_NEAR(out.samples[0][5], fg1, test::kSampleTolerance);
            EXPECT_NEAR(out.samples[1][5], 3.0 * fg1, test::kSampleTolerance);
            EXPECT_NEAR(out.samples[2][5], g2, test::kSampleTolerance);

            BasicCrossFader cf;
            ModuleHarness h2(cf, 16);
            changeParameter(cf, 0, c.law);
            h2.setConstantInput(0, 1.0, 64);
            h2.setConstantInput(2, 10.0, 64);
            h2.setConstantInput(4, c.v, 64);
            out = samples ? h2.runSamples(16) : h2.runBlocks(16);
            EXPECT_NEAR(out.samples[0][5], g1 + 10.0 * g2, test::kSampleTolerance);
        }
    }
}

// At either end of the fader the side not heard has a gain of exactly 0 in
// every law but "Cos/Linear" and "Cos/Pow" at the right end (cos(pi/2),
// about 6.1e-17), and "Cos/Sin" of the basic crossfader there likewise: an
// infinity or a NaN on that side adds nothing, and a fader-cross's silent
// outputs stay 0, in blocks and one sample at a time. The side heard
// passes at its gain of 1.
TEST(CrossfaderTest, TheSideAtAGainOfZeroAddsNoInfinityOrNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Within a pair the two channels get different bad values, so NaN and an infinity of either
    // sign are tried on both sides.
    const double unheard[][2] = {{nan, inf}, {-inf, nan}};
    for (int law = 0; law < 9; ++law)
        for (const bool right : {false, true})
            for (const auto& bad : unheard)
                for (const bool samples : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "law " << law << (right ? " right" : " left") << " bad "
                                                    << bad[0] << " samples " << samples);
                    // In laws 2 and 7 the first gain is cos(t), about 6.1e-17 at the right end.
                    // That is tiny but not 0: an infinity times it is still infinite and a NaN
                    // stays NaN, so these cases are left out.
                    const bool cosAtRight = right && (law == 2 || law == 7);
                    const auto run = [&](ModuleHarness& h) {
                        h.runBlocks(512);  // past the ramp from the initial gains
                        return samples ? h.runSamples(64) : h.runBlocks(64);
                    };
                    // Heard side: 0.25 and -0.5; the other: bad[0] and bad[1].
                    const std::uint32_t heard = right ? 2 : 0;
                    // Index of the first channel of each stereo pair; adding 1 gives its second
                    // channel.
                    const std::uint32_t other = right ? 0 : 2;
                    if (!cosAtRight) {
                        CrossFader cf;
                        ModuleHarness h(cf, 64, 44100);
                        changeParameter(cf, 1, law);
                        changeParameter(cf, 0, right ? kHalfPi : 0.0);
                        h.setConstantInput(heard, 0.25, 1024);
                        h.setConstantInput(heard + 1, -0.5, 1024);
                        h.setConstantInput(other, bad[0], 1024);
                        h.setConstantInput(other + 1, bad[1], 1024);
                        const auto out = run(h);
                        EXPECT_NEAR(out.samples[0][63], 0.25, test::kSampleTolerance);
                        EXPECT_NEAR(out.samples[1][63], -0.5, test::kSampleTolerance);

                        FrossCader fc;
                        ModuleHarness h2(fc, 64, 44100);
                        changeParameter(fc, 1, law);
                        changeParameter(fc, 0, right ? kHalfPi : 0.0);
                        h2.setConstantInput(0, bad[0], 1024);
                        h2.setConstantInput(1, bad[1], 1024);
                        const auto spread = run(h2);
                        // At the right end the first output pair is silent, at the left end the
                        // second. The other pair is not checked, as it passes the bad input on at
                        // a gain of 1.
                        const std::size_t silent = right ? 0 : 2;
                        EXPECT_EQ(spread.samples[silent][63], 0.0);
                        EXPECT_EQ(spread.samples[silent + 1][63], 0.0);

                        BasicFrossCader bfc;
                        ModuleHarness h3(bfc, 64, 44100);
                        changeParameter(bfc, 0, law);
                        h3.setConstantInput(0, bad[0], 1024);
                        h3.setConstantInput(1, bad[1], 1024);
                        h3.setConstantInput(2, right ? 1.0 : 0.0, 1024);
                        const auto basicSpread = run(h3);
                        EXPECT_EQ(basicSpread.samples[silent][63], 0.0);
                        EXPECT_EQ(basicSpread.samples[silent + 1][63], 0.0);
                    }
                    // Law 0 is excluded at the right end as well, because this module keeps the
                    // cosine's small remainder there. At the left end all nine laws are tested.
                    if (!cosAtRight && !(right && law == 0)) {
                        BasicCrossFader bcf;
                        ModuleHarness h4(bcf, 64, 44100);
                        changeParameter(bcf, 0, law);
                        h4.setConstantInput(heard, 0.25, 1024);
                        h4.setConstantInput(heard + 1, -0.5, 1024);
                        h4.setConstantInput(other, bad[0], 1024);
                        h4.setConstantInput(other + 1, bad[1], 1024);
                        h4.setConstantInput(4, right ? 1.0 : 0.0, 1024);
                        const auto out = run(h4);
                        EXPECT_NEAR(out.samples[0][63], 0.25, test::kSampleTolerance);
                        EXPECT_NEAR(out.samples[1][63], -0.5, test::kSampleTolerance);
                    }
                }
}

} // namespace crossfader_test
} // namespace kestro
