/*
 * Runs two mixers through a ModuleHarness and compares output samples with expected gains.
 * Constant inputs make each output sample a direct reading of the gains applied to it. Parameters
 * go through set, either before the harness is built, to give a starting value, or between
 * runBlocks calls, to start a ramp. The same tests check ids, port names and value texts.
 */
#include "modules/mixers/MixerITUOut.h"
#include "modules/mixers/MixerStraightOut.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace kestro {
namespace mixer_itu_out_test {

using test::ModuleHarness;

// Stores the value first, so parameterChanged finds the new one when the module is told.
template <class T>
void set(Vorbel& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

// The settled speaker gains (Ls, Lf, C, Rf, Rs) of one strip fed with 1.0,
// from surround_reference.py.
TEST(MixerITUOutTest, SpeakerGainsAtAzimuths) {
    // Azimuth is pi - 4 * pan: pi/4 is straight ahead, while 0 and pi/2 are +180 and -180 degrees,
    // both directly behind, hence their equal gains.
    const struct {
        double pan;
        double gains[5];
    } cases[] = {
        {std::numbers::pi / 4, {-0.04013, 0.20084, 0.93095, 0.20084, -0.04013}},
        // azimuth +30 (to the left): pan = (pi - 30 degrees) / 4
        {(std::numbers::pi - std::numbers::pi / 6) / 4, {0.00950, 0.84485, 0.49525, -0.07651, -0.01168}},
        {0.0, {0.67893, -0.11404, -0.07155, -0.11404, 0.67893}},
        {std::numbers::pi / 2, {0.67893, -0.11404, -0.07155, -0.11404, 0.67893}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pan);
        MixerITUOut m(4, 1);
        set(m, m.panId(0), c.pan);
        ModuleHarness h(m, 64, 44100);
        h.setConstantInput(0, 1.0, 1024);
        // Only sample 1000 is compared, late enough for the gains to have settled.
        const auto out = h.runBlocks(1024);
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_NEAR(out.samples[k][1000], c.gains[k], 1e-5) << k;
    }
}

TEST(MixerITUOutTest, IdentityPortsAndPanTexts) {
    MixerITUOut m(8, 1);
    EXPECT_EQ(m.getTypeId(), "com.kestro.MonoITUMixer8");
    EXPECT_EQ(m.getTypeName(), "Mono ITU Mixer 8");
    ModuleHarness h(m, 64, 44100);
    EXPECT_EQ(m.getChannels(DirectionOutput).size(), 5u);
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Mix Ls");
    EXPECT_EQ(m.getChannels(DirectionOutput)[4].name, "Mix Rs");
    EXPECT_EQ(m.getChannels(DirectionInput)[7].name, "Channel Strip 8");
    // The text is the azimuth in degrees, 180 - 720 * pan / pi, so it falls as pan rises.
    const struct {
        double pan;
        const char* text;
    } cases[] = {{0.0, "180.0"}, {std::numbers::pi / 4, "0.0"}, {std::numbers::pi / 2, "-180.0"}};
    for (const auto& c : cases) {
        set(m, m.panId(0), c.pan);
        std::string text;
        m.getValueText(m.getParameter(m.panId(0)), text);
        EXPECT_EQ(text, c.text);
    }
}

// Multi gain: solo and master change nothing; a mute ramps its strip to
// silence over R samples and leaves the others; a name goes to both ports.
TEST(MixerStraightOutTest, IndependentGains) {
    MixerStraightOut m(4);
    EXPECT_EQ(m.getTypeId(), "com.kestro.MultiGain4");
    EXPECT_EQ(m.getTypeName(), "Multi Gain 4");
    EXPECT_TRUE(m.hasStripOutputs());
    EXPECT_FALSE(m.getParameter(m.masterId())->isExported());
    EXPECT_FALSE(m.getParameter(m.masterId())->isSaveable());
    EXPECT_FALSE(m.getParameter(m.soloId(0))->getFlagB());
    EXPECT_FALSE(m.getParameter(m.panId(0))->isExported());
    EXPECT_TRUE(m.getParameter(m.volumeId(0))->isExported());
    ModuleHarness h(m, 64, 44100);
    // A different level on each strip, 1 to 4, shows up any signal that reaches the wrong output.
    for (std::uint32_t k = 0; k < 4; ++k)
        h.setConstantInput(k, 1.0 + k, 4096);
    // Lets the starting ramp finish, so the changes below begin from settled gains.
    h.runBlocks(256);
    set(m, m.soloId(0), true);
    set(m, m.masterId(), 0.1);
    set(m, m.volumeId(1), 0.5);
    set(m, m.muteId(2), true);
    // Covers the 256-sample ramp and one more block of 64 at the final gains.
    const auto out = h.runBlocks(320);
    for (std::size_t n = 0; n < 320; ++n) {
        // Halfway, at n = 128, t is 0.5: strip index 1 gives 2 * 0.75 = 1.5 and index 2 gives 3 *
        // 0.5 = 1.5.
        const double t = n < 256 ? static_cast<double>(n) / 256.0 : 1.0;
        ASSERT_NEAR(out.samples[0][n], 1.0, 1e-7) << n;
        ASSERT_NEAR(out.samples[1][n], 2.0 * (1.0 - 0.5 * t), 1e-7) << n;
        ASSERT_NEAR(out.samples[2][n], 3.0 * (1.0 - t), 1e-7) << n;
        ASSERT_NEAR(out.samples[3][n], 4.0, 1e-7) << n;
    }
    m.setStripName(1, "Gtr");
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Gtr");
    EXPECT_EQ(m.getChannels(DirectionOutput)[1].name, "Gtr");
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Sample Output Channel 1");
    std::string text;
    m.getValueText(m.getParameter(m.panId(0)), text);
    EXPECT_EQ(text, "");
}

} // namespace mixer_itu_out_test
} // namespace kestro
