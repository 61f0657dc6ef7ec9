#include "modules/mixers/MixerStereoOut.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "modules/registerModuleMakers.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeModuleWindows.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ScopedFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <type_traits>
#include <vector>

namespace kestro {
namespace mixer_stereo_out_test {

using test::ModuleHarness;

constexpr bool kDouble = std::is_same_v<Sample, double>;
constexpr double kTol = kDouble ? 1e-12 : 2e-6;
const double kCentre = std::cos(std::numbers::pi / 4);

template <class T>
void set(Vorbel& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

std::vector<double> signal(std::size_t n, double scale = 1.0) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = scale * std::sin(0.05 * static_cast<double>(i) + scale);
    return x;
}

TEST(MixerStereoOutTest, IdentityPortsAndParameters) {
    MixerStereoOut mono(4, 1);
    EXPECT_EQ(mono.getTypeId(), "com.kestro.MonoMixer4");
    EXPECT_EQ(mono.getTypeName(), "Mono Mixer 4");
    MixerStereoOut stereo(8, 2);
    EXPECT_EQ(stereo.getTypeId(), "com.kestro.StereoMixer8");
    EXPECT_EQ(stereo.getTypeName(), "Stereo Mixer 8");
    EXPECT_EQ(stereo.getCapabilities(), 124);
    EXPECT_EQ(stereo.getParameter(0)->getName(), "Pan Channel 1");
    EXPECT_EQ(stereo.getParameter(29)->getName(), "Mute Channel 8");
    EXPECT_EQ(stereo.getParameter(31)->getName(), "Volume Channel 8");
    EXPECT_EQ(stereo.getParameter(32)->getName(), "Master Volume");
    EXPECT_TRUE(stereo.getParameter(32)->getFlagB());
    EXPECT_EQ(stereo.getParameter(3)->getMax(), 3.1622776601683795);
    ModuleHarness h(stereo, 64, 44100);
    EXPECT_EQ(stereo.getChannels(DirectionInput).size(), 16u);
    EXPECT_EQ(stereo.getChannels(DirectionInput)[0].name, "Channel Strip 1 Left");
    EXPECT_EQ(stereo.getChannels(DirectionInput)[15].name, "Channel Strip 8 Right");
    EXPECT_EQ(stereo.getChannels(DirectionOutput)[1].name, "Mix Right");
    EXPECT_EQ(stereo.rampLength(), 256u);
    ModuleHarness hm(mono, 64, 48000);
    EXPECT_EQ(mono.getChannels(DirectionInput)[3].name, "Channel Strip 4");
    EXPECT_EQ(mono.rampLength(), 279u);
}

// The first block rises as (n/R)^3 (strip, pan and master each ramp from 0)
// times cos(pi/4), then every strip feeds each side by cos(pi/4), mono or
// stereo alike.
TEST(MixerStereoOutTest, FadesInThenCentresAtMinusThreeDecibels) {
    for (const unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        MixerStereoOut m(4, static_cast<unsigned short>(channels));
        ModuleHarness h(m, 64, 44100);
        const std::size_t inputs = 4 * channels;
        std::vector<std::vector<double>> x;
        for (std::size_t k = 0; k < inputs; ++k) {
            x.push_back(signal(640, 0.1 * static_cast<double>(k + 1)));
            h.setInput(static_cast<std::uint32_t>(k), x.back());
        }
        const auto out = h.runBlocks(640);
        for (std::size_t n = 0; n < 640; ++n)
            for (std::size_t side = 0; side < 2; ++side) {
                double sum = 0.0;
                for (std::size_t s = 0; s < 4; ++s)
                    sum += x[channels == 1 ? s : 2 * s + side][n];
                const double r = n < 256 ? std::pow(static_cast<double>(n) / 256.0, 3) : 1.0;
                // The pan is read through the float cache: cos(pi/4) to 1e-7.
                ASSERT_NEAR(out.samples[side][n], r * kCentre * sum, 1e-7 * std::fabs(sum) + kTol) << n << " " << side;
            }
    }
}

// Pan 0 and pi/2 send a strip to one side only; solo wins over mute; a later
// change ramps linearly over R = 256 samples (four blocks of 64).
TEST(MixerStereoOutTest, PanSoloMuteAndLinearRamps) {
    MixerStereoOut m(2, 1);
    ModuleHarness h(m, 64, 44100);
    h.setConstantInput(0, 1.0, 4096);
    h.setConstantInput(1, 0.5, 4096);
    h.runBlocks(256);
    set(m, m.panId(0), 0.0);
    set(m, m.panId(1), std::numbers::pi / 2);
    auto out = h.runBlocks(320);
    for (std::size_t n = 0; n < 320; ++n) {
        const double t = n < 256 ? static_cast<double>(n) / 256.0 : 1.0;
        // each side's pan gain moves linearly from cos(pi/4) to 1 or 0
        const double wantLeft = (kCentre + t * (1.0 - kCentre)) * 1.0 + (kCentre + t * (0.0 - kCentre)) * 0.5;
        const double wantRight = (kCentre + t * (0.0 - kCentre)) * 1.0 + (kCentre + t * (1.0 - kCentre)) * 0.5;
        ASSERT_NEAR(out.samples[0][n], wantLeft, 1e-7) << n;
        ASSERT_NEAR(out.samples[1][n], wantRight, 1e-7) << n;
    }
    // Strip 1 muted and soloed sounds; strip 2 (neither) is silent.
    set(m, m.muteId(0), true);
    set(m, m.soloId(0), true);
    out = h.runBlocks(320);
    EXPECT_NEAR(out.samples[0][300], 1.0, 1e-9);
    EXPECT_NEAR(out.samples[1][300], 0.0, 1e-9);
    // Solo off everywhere: the muted strip is silent.
    set(m, m.soloId(0), false);
    out = h.runBlocks(320);
    EXPECT_NEAR(out.samples[0][300], 0.0, 1e-9);
    EXPECT_NEAR(out.samples[1][300], 0.5, 1e-9);
}

// Blocks of 2 (per-sample path) and 64, where the context's AVX flag picks
// the whole-block path or the per-sample one, agree. The flag is set here,
// so every processor runs both paths.
TEST(MixerStereoOutTest, VectorAndPerSamplePathsAgree) {
    const ProcessorFeatures withAVX{true, true, true, true, true}, withoutAVX{true, true, true, true, false};
    MixerStereoOut a(8, 2), b(8, 2), c(8, 2);
    ModuleHarness ha(a, 2, 44100);
    std::optional<ModuleHarness> hb, hc;
    {
        test::ScopedFeatures features(withAVX);
        hb.emplace(b, 64, 44100);
    }
    {
        test::ScopedFeatures features(withoutAVX);
        hc.emplace(c, 64, 44100);
    }
    ASSERT_TRUE(b.getDSPInfo()->useVectors);
    ASSERT_FALSE(c.getDSPInfo()->useVectors);
    for (std::uint32_t k = 0; k < 16; ++k) {
        const auto x = signal(2048, 0.05 * (k + 1));
        ha.setInput(k, x);
        hb->setInput(k, x);
        hc->setInput(k, x);
    }
    for (Vorbel* m : {static_cast<Vorbel*>(&a), static_cast<Vorbel*>(&b), static_cast<Vorbel*>(&c)})
        set(*m, 7, 0.8);
    const auto oa = ha.runBlocks(2048);
    const auto ob = hb->runBlocks(2048);
    const auto oc = hc->runBlocks(2048);
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t n = 0; n < 2048; ++n) {
            ASSERT_NEAR(oa.samples[side][n], ob.samples[side][n], kDouble ? 1e-12 : 1e-5) << n;
            ASSERT_NEAR(oa.samples[side][n], oc.samples[side][n], kDouble ? 1e-12 : 1e-5) << n;
        }
    }
}

// A strip that sends nothing to a side (muted, left out by another strip's
// solo, or panned away to either end) leaves that side clean even when its
// input carries infinities and NaNs: the other strips' mix comes through, in
// the whole-block path and the per-sample one alike. Hard right is pi/2 as
// read at the start (through the float cache) or as set while running.
TEST(MixerStereoOutTest, AStripSendingNothingKeepsNonFiniteInputOut) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    enum class Silenced { Mute, OtherSolo, PanLeft, PanRight, PanRightLater };
    const struct {
        Silenced how;
        bool leftClean, rightClean;
    } cases[] = {{Silenced::Mute, true, true},
                 {Silenced::OtherSolo, true, true},
                 {Silenced::PanLeft, false, true},
                 {Silenced::PanRight, true, false},
                 {Silenced::PanRightLater, true, false}};
    const struct {
        std::int32_t block;
        bool avx;
    } paths[] = {{64, true}, {64, false}, {6, true}};
    const std::size_t n = 768;
    const auto x = signal(n, 0.5);
    std::vector<double> bad(n);
    for (std::size_t i = 0; i < n; ++i)
        bad[i] = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf);
    for (const auto& c : cases)
        for (const auto& path : paths) {
            SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(c.how) << " block " << path.block
                                            << (path.avx ? " avx" : ""));
            MixerStereoOut m(2, 1);
            if (c.how == Silenced::Mute)
                set(m, m.muteId(1), true);
            else if (c.how == Silenced::OtherSolo)
                set(m, m.soloId(0), true);
            else if (c.how == Silenced::PanLeft)
                set(m, m.panId(1), 0.0);
            else if (c.how == Silenced::PanRight)
                set(m, m.panId(1), std::numbers::pi / 2);
            std::optional<ModuleHarness> h;
            {
                test::ScopedFeatures features(ProcessorFeatures{true, true, true, true, path.avx});
                h.emplace(m, path.block, 44100);
            }
            if (c.how == Silenced::PanRightLater)
                set(m, m.panId(1), std::numbers::pi / 2);
            h->setInput(0, x);
            h->setInput(1, bad);
            const auto out = h->runBlocks(n);
            for (std::size_t side = 0; side < 2; ++side)
                for (std::size_t i = 0; i < n && (side == 0 ? c.leftClean : c.rightClean); ++i) {
                    ASSERT_TRUE(std::isfinite(out.samples[side][i])) << side << " " << i;
                    if (i >= 256) {
                        ASSERT_NEAR(out.samples[side][i], kCentre * x[i], 1e-7 + kTol) << side << " " << i;
                    }
                }
        }
}

// A cable from the mix back into a strip hands that strip the mixer's own
// output block: in the whole-block path it reads the sum as it stands when
// its turn comes (the strips before it, for the left side; the finished
// left side, for the right), not the last block.
TEST(MixerStereoOutTest, AStripFedByTheMixReadsTheSumSoFar) {
    const ProcessorFeatures withAVX{true, true, true, true, true};
    struct Case {
        std::uint32_t signalStrip, mixStrip;
        double left;  // times x cos(pi/4)
    };
    const Case cases[] = {{0, 1, 1.0 + kCentre}, {1, 0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mixStrip);
        MixerStereoOut m(2, 1);
        std::optional<ModuleHarness> h;
        {
            test::ScopedFeatures features(withAVX);
            h.emplace(m, 64, 44100);
        }
        ASSERT_TRUE(m.getDSPInfo()->useVectors);
        const auto x = signal(1024, 0.5);
        h->setInput(c.signalStrip, x);
        test::linkModules(m, 0, m, static_cast<std::int32_t>(c.mixStrip));
        const auto out = h->runBlocks(1024);
        // Past the fade-in of 256 samples each strip feeds each side by cos(pi/4).
        for (std::size_t n = 320; n < 1024; ++n) {
            const double left = x[n] * kCentre * c.left;
            const double tol = 1e-6 * std::fabs(x[n]) + kTol;
            ASSERT_NEAR(out.samples[0][n], left, tol) << n;
            ASSERT_NEAR(out.samples[1][n], x[n] * kCentre + left * kCentre, tol) << n;
        }
    }
}

TEST(MixerStereoOutTest, PanTexts) {
    MixerStereoOut m(2, 2);
    const struct {
        double v;
        const char* text;
    } cases[] = {{0.0, "Left"}, {std::numbers::pi / 4, "Center"}, {std::numbers::pi / 4 + 1e-6, "Center"},
                 {std::numbers::pi / 2, "Right"}, {0.3, "0.300000"}};
    for (const auto& c : cases) {
        set(m, m.panId(1), c.v);
        std::string text;
        EXPECT_TRUE(m.getValueText(m.getParameter(m.panId(1)), text));
        EXPECT_EQ(text, c.text);
    }
    std::string mute;
    m.getValueText(m.getParameter(m.muteId(0)), mute);
    EXPECT_NE(mute, "Left");
}

// Names through the command, OSC (posted as two commands), the attributes
// of a save and a load, and presets.
TEST(MixerStereoOutTest, StripNames) {
    MixerStereoOut m(4, 2);
    ModuleHarness h(m, 64, 44100);
    EXPECT_TRUE(m.executeCommand("MIXER_setStripName_0", "Vox"));
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Vox");
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Vox");
    EXPECT_EQ(m.getStripName(0), "Vox");
    EXPECT_EQ(m.getStripName(2), "Strip 3");
    m.updateChannelNames();
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Channel Strip 1 Left");

    m.setStripName(3, "Keys");
    m.setStripName(9, "ignored");
    m.preSave();
    EXPECT_TRUE(m.hasAttribute("StripName3"));
    EXPECT_EQ(m.getAttribute("StripName3"), "Keys");
    EXPECT_FALSE(m.hasAttribute("StripName1"));

    const std::size_t before = h.context().events.size();
    OSCArgument index, name;
    index.intValue = 2;
    name.type = OSCArgument::String;
    name.stringValue = "Bass";
    m.handleOSCMessage("/vorbel/mixer/strip_name_set", {index, name});
    ASSERT_EQ(h.context().events.size(), before + 2);
    EXPECT_STREQ(h.context().events[before].payload.texts.first, "MIXER_setStripName_2");
    EXPECT_STREQ(h.context().events[before].payload.texts.second, "Bass");
    EXPECT_STREQ(h.context().events[before + 1].payload.texts.first, "UI_CONTAINED_MIXERGUI_StripNames_Refresh_2");
    index.intValue = 4;
    m.handleOSCMessage("/vorbel/mixer/strip_name_set", {index, name});
    m.handleOSCMessage("/vorbel/mixer/strip_name_set", {name, index});
    EXPECT_EQ(h.context().events.size(), before + 2);

    // A loaded layout's attributes name the strips once.
    MixerStereoOut loaded(4, 1);
    ModuleHarness hl(loaded, 64, 44100);
    loaded.setAttribute("StripName1", "Drums");
    loaded.postLoad();
    EXPECT_EQ(loaded.getChannels(DirectionInput)[1].name, "Drums");
    EXPECT_EQ(loaded.getStripName(1), "Drums");

    // Presets carry the names; recalling one reloads them and asks the
    // panel to refresh.
    loaded.addPreset(false, true);
    loaded.setStripName(1, "Perc");
    loaded.updateCurrentPreset();
    loaded.setAttribute("StripName1", "Other");
    loaded.recallPreset(0);
    EXPECT_STREQ(hl.context().events.back().payload.texts.first, "UI_CONTAINED_MIXERGUI_StripNames_Refresh_All");
}

// Meters run only while the window is shown: clip above 1.0001, the hold
// kept one second, the level halving every 0.1 s.
TEST(MixerStereoOutTest, MetersWhileTheWindowIsShown) {
    test::FakeModuleWindows windows;
    MixerStereoOut m(1, 1);
    ModuleHarness h(m, 512, 44100);
    const std::size_t b = 512;
    set(m, m.panId(0), 0.0);
    // Blocks: 0 fade in, 1 a peak of exactly 1.0, 2 silence, 3 a peak of 1.00011.
    std::vector<double> x(b * 4, 0.0);
    for (std::size_t i = 0; i < b; ++i)
        x[b + i] = 1.0;
    x[3 * b + 10] = -1.00011;
    h.setInput(0, x);
    h.runBlocks(b);
    EXPECT_EQ(m.meter(0)->fresh, 0);  // no window, no metering
    m.openUI(nullptr);
    ASSERT_TRUE(m.isMetering());
    h.runBlocks(b);
    EXPECT_EQ(m.meter(0)->clip, 0);
    EXPECT_NEAR(m.meter(0)->level, 1.0f, 1e-6);
    EXPECT_NEAR(m.meter(0)->hold, 1.0f, 1e-6);
    EXPECT_EQ(m.meter(0)->fresh, 1);
    h.runBlocks(b);  // silent: the level halves every 0.1 s
    EXPECT_NEAR(m.meter(0)->level, std::pow(0.5, 10.0 / (44100.0 / b)), 1e-6);
    h.runBlocks(b);
    EXPECT_EQ(m.meter(0)->clip, 1);
    EXPECT_NEAR(m.meter(0)->signedPeak, -1.00011f, 1e-6);
    // The hold drops one second after it was raised.
    const double blocksPerSecond = 44100.0 / b;
    h.runBlocks(b * static_cast<std::size_t>(blocksPerSecond - 2));
    EXPECT_GT(m.meter(0)->hold, 1.0f);
    h.runBlocks(b * 2);
    EXPECT_EQ(m.meter(0)->hold, 0.0f);
    m.showUI(false);
    EXPECT_FALSE(m.isMetering());
}

TEST(MixerStereoOutTest, NoAllocationAfterFirstBlock) {
    MixerStereoOut m(32, 2);
    ModuleHarness h(m, 64, 44100);
    h.pullBlock();
    set(m, 5, 0.5);
    test::AllocationCounter counter;
    h.pullBlock();
    h.pullBlock();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

class MixerFactoryTest : public test::FactoryFixture {};

// The old type id loads as the mono mixer of 8 strips.
TEST_F(MixerFactoryTest, OldMixerTypeLoadsAsMonoMixer8) {
    ASSERT_TRUE(registerModuleMakers());
    std::unique_ptr<Vorbel> made(Factory::get()->newInstance(&context, "com.kestro.Mixer", ""));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getTypeId(), "com.kestro.MonoMixer8");
    EXPECT_EQ(made->getTypeName(), "Mono Mixer 8");
}

} // namespace mixer_stereo_out_test
} // namespace kestro
