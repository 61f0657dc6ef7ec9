#include "modules/routing/AudioSwitcher.h"
#include "modules/routing/AudioSwitcher2.h"
#include "modules/routing/MIDISwitcher.h"
#include "modules/routing/MIDISwitcher2.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/routing/SampleTolerance.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace audio_switcher_test {

using test::changeParameter;
using test::ModuleHarness;
using test::Msg;

constexpr double kPi = 3.14159265358979323846;
double fadeIn(std::int32_t k, std::int32_t length) { return std::sin(k * kPi / (2.0 * length)); }

// A switcher driven block by block with MIDI input, its outputs readable.
template <class M>
class Driven : public test::MIDIDriven<M> {
public:
    using test::MIDIDriven<M>::MIDIDriven;
    const Sample* output(std::uint32_t k) { return this->sampleOut[k]; }
};

double modeOf(Vorbel& m, std::int32_t output) {
    double v = -1;
    m.getParameter(output + 1)->getValue(v);
    return v;
}

TEST(AudioSwitcherTest, TypesPortsAndParameters) {
    struct Case {
        std::int32_t n;
        bool stereo;
        bool fixed;
        const char* typeId;
        std::size_t outs;
        std::int32_t fadeId;
    };
    const Case cases[] = {{16, false, true, "com.kestro.AudioSwitcher", 16, 17},
                          {16, true, false, "com.kestro.AudioSwitcher2S_16", 32, 129},
                          {128, false, false, "com.kestro.AudioSwitcher2_128", 128, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        std::unique_ptr<AudioSwitcher2> m =
            c.fixed ? std::make_unique<AudioSwitcher>() : std::make_unique<AudioSwitcher2>(c.n, c.stereo);
        ModuleHarness harness(*m, 16);
        EXPECT_EQ(m->getTypeId(), c.typeId);
        EXPECT_EQ(m->getTypeName(), "Audio Switcher");
        EXPECT_FALSE(m->hasCapabilities(CapSampleMode));
        EXPECT_EQ(m->getChannels(DirectionOutput).size(), c.outs);
        EXPECT_EQ(m->getParameter(0)->getName(), "Active Output");
        EXPECT_EQ(m->getParameter(3)->getName(), "Processing Mode Output 3");
        EXPECT_EQ(m->getParameter(c.fadeId)->getName(), "Use fade windows");
        // Init publishes: output 1 processing, the others muted.
        EXPECT_EQ(modeOf(*m, 0), 0.0);
        EXPECT_EQ(modeOf(*m, c.n - 1), 1.0);
        if (c.stereo) {
            EXPECT_EQ(m->getChannels(DirectionInput)[0].name, "Left Input");
            EXPECT_EQ(m->getChannels(DirectionOutput)[0].name, "Output  1 Left");
            EXPECT_EQ(m->getChannels(DirectionOutput)[1].name, "Output  1 Right");
        }
    }
}

// Switching by "Active Output", by a mode parameter set to Processing, and
// a value out of range from a layout held to the last output.
TEST(AudioSwitcherTest, HardSwitchesByParameter) {
    AudioSwitcher2 m(32);
    ModuleHarness harness(m, 16);
    harness.setConstantInput(0, 0.5, 4096);
    struct Step {
        std::int32_t id;
        double value;
        std::int32_t active;
    };
    const Step steps[] = {{0, 4, 4}, {3, 0, 2}, {3, 1, 2}, {3, 2, 2}, {0, 40, 31}, {0, -3, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "id " << s.id << " value " << s.value);
        changeParameter(m, s.id, s.value);
        auto out = harness.runBlocks(16);
        for (std::int32_t k = 0; k < 32; ++k) {
            ASSERT_EQ(out.samples[static_cast<std::size_t>(k)][7], k == s.active ? 0.5 : 0.0) << k;
            // A mode set to Mute or Bypass is left as set: nothing is published.
            if (s.id == 0 || s.value == 0) {
                ASSERT_EQ(modeOf(m, k), k == s.active ? 0.0 : 1.0) << k;
            }
        }
    }
}

// Program changes: AND 15 on the 16-output switcher, modulo N otherwise;
// the last of a block wins; the channel does not matter.
TEST(AudioSwitcherTest, ProgramChangesSwitchAtTheirBlock) {
    struct Case {
        bool fixed;
        std::vector<Msg> events;
        std::int32_t active;
    };
    const std::vector<Case> cases = {
        {true, {{0xC0, 18, 0, 0}}, 2},
        {true, {{0xC7, 5, 0, 10}}, 5},
        {false, {{0xC0, 40, 0, 3}}, 8},
        {false, {{0xC3, 1, 0, 0}, {0xC3, 4, 0, 5}, {0xC3, 6, 0, 9}}, 6},
        {false, {{0x90, 6, 100, 0}, {0xB0, 1, 2, 0}}, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<test::MIDIDriver> holder;
        Driven<AudioSwitcher2>* m2 = nullptr;
        Driven<AudioSwitcher>* m1 = nullptr;
        if (c.fixed)
            holder.reset(m1 = new Driven<AudioSwitcher>());
        else
            holder.reset(m2 = new Driven<AudioSwitcher2>(32, false));
        holder->setAllAudio(std::vector<double>(64, 0.25));
        holder->input() = test::midiEvents(c.events);
        holder->runHeld();
        const std::int32_t n = c.fixed ? 16 : 32;
        for (std::int32_t k = 0; k < n; ++k) {
            const Sample* out = c.fixed ? m1->output(static_cast<std::uint32_t>(k))
                                        : m2->output(static_cast<std::uint32_t>(k));
            EXPECT_EQ(out[0], k == c.active ? 0.25 : 0.0) << k;
            EXPECT_EQ(out[63], k == c.active ? 0.25 : 0.0) << k;
            EXPECT_EQ(modeOf(holder->module(), k), k == c.active ? 0.0 : 1.0) << k;
        }
    }
}

// Fade windows at 44.1 kHz: the new output rises over F[0..262], the old
// falls over 1 - F, within one block of 512 or over five of 64.
TEST(AudioSwitcherTest, FadeWindows) {
    const std::int32_t L = 264;
    for (std::int32_t block : {512, 64}) {
        SCOPED_TRACE(block);
        AudioSwitcher2 m(16, true);
        ModuleHarness harness(m, block, 44100);
        harness.setConstantInput(0, 1.0, 8192);
        harness.setConstantInput(1, -1.0, 8192);
        changeParameter(m, AudioSwitcher2::kFadeWindowsId, 1);
        harness.runBlocks(512);
        changeParameter(m, 0, 3);
        auto out = harness.runBlocks(512);
        for (std::int32_t k = 0; k < 512; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const double in = k < L - 1 ? fadeIn(k, L) : 1.0;
            const double outgoing = k < L - 1 ? 1.0 - fadeIn(k, L) : 0.0;
            ASSERT_NEAR(out.samples[6][i], in, test::kSampleTolerance) << k;
            ASSERT_NEAR(out.samples[7][i], -in, test::kSampleTolerance) << k;
            ASSERT_NEAR(out.samples[0][i], outgoing, test::kSampleTolerance) << k;
            ASSERT_NEAR(out.samples[1][i], -outgoing, test::kSampleTolerance) << k;
            ASSERT_EQ(out.samples[2][i], 0.0) << k;
        }
        // Fades switched off mid-fade: the next block is steady.
        changeParameter(m, 0, 5);
        harness.runBlocks(block == 64 ? 64 : 0);
        changeParameter(m, AudioSwitcher2::kFadeWindowsId, 0);
        out = harness.runBlocks(512);
        EXPECT_EQ(out.samples[10][0], 1.0);
        EXPECT_EQ(out.samples[6][0], 0.0);
    }
}

// A bypass copies the input to output 1 and a mode fade scales and adds to
// every output; once processing again, an output that was neither of the
// last two active ones carries silence, not the last block over again.
TEST(AudioSwitcherTest, HardSwitchSilencesOutputsAfterBypass) {
    struct Case {
        bool fixed;
        bool stereo;
        bool modeFades;
    };
    const Case cases[] = {{true, false, false}, {true, false, true}, {false, true, false}, {false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fixed " << c.fixed << " stereo " << c.stereo << " fades " << c.modeFades);
        std::unique_ptr<AudioSwitcher2> m =
            c.fixed ? std::make_unique<AudioSwitcher>() : std::make_unique<AudioSwitcher2>(16, c.stereo);
        ModuleHarness harness(*m, 16);
        changeParameter(*m, ParamUseFades, c.modeFades ? 1 : 0);
        const std::uint32_t per = c.stereo ? 2 : 1;
        for (std::uint32_t k = 0; k < per; ++k)
            harness.setConstantInput(k, 0.5, 1 << 14);
        changeParameter(*m, 0, 3);
        harness.runBlocks(64);
        changeParameter(*m, 0, 5);
        harness.runBlocks(64);
        m->setProcessingMode(ModeBypass, false);
        auto out = harness.runBlocks(1024);
        ASSERT_EQ(out.samples[0][1023], 0.5);
        m->setProcessingMode(ModeProcess, false);
        harness.runBlocks(1024);
        out = harness.runBlocks(64);
        for (std::uint32_t k = 0; k < 16 * per; ++k) {
            const double expected = k / per == 5 ? 0.5 : 0.0;
            EXPECT_EQ(std::count(out.samples[k].begin(), out.samples[k].end(), expected), 64) << "output " << k;
        }
    }
}

// A host may render blocks shorter than the block size. Output 4 carried
// the input over whole blocks, the switch away from it came in a short
// block and the next switch in a whole one: output 4 is silent on every
// sample of that whole block, not the end of its last one.
TEST(AudioSwitcherTest, HardSwitchAfterAShortBlockLeavesNothingBehind) {
    for (bool fixed : {true, false})
        for (std::int32_t frames : {1, 16, 63}) {
            SCOPED_TRACE(testing::Message() << (fixed ? "fixed" : "32 outs") << ", short block " << frames);
            std::unique_ptr<AudioSwitcher2> m =
                fixed ? std::make_unique<AudioSwitcher>() : std::make_unique<AudioSwitcher2>(32);
            ModuleHarness harness(*m, 64);
            harness.setConstantInput(0, 0.5, 4096);
            changeParameter(*m, 0, 3);
            harness.runBlocks(128);
            changeParameter(*m, 0, 5);
            harness.dspInfo().setBlockFrames(frames);
            harness.runBlocks(static_cast<std::size_t>(frames));
            harness.dspInfo().setBlockFrames(64);
            changeParameter(*m, 0, 7);
            const auto out = harness.runBlocks(64);
            EXPECT_EQ(std::count(out.samples[3].begin(), out.samples[3].end(), 0.0), 64);
            EXPECT_EQ(std::count(out.samples[7].begin(), out.samples[7].end(), 0.5), 64);
        }
}

// A switcher run at chosen sample times, with blocks of chosen lengths.
class TimedSwitcher {
public:
    virtual ~TimedSwitcher() = default;
    virtual Vorbel& switcher() = 0;
    virtual void blockAt(std::uint64_t time, std::int32_t frames) = 0;
};

template <class M>
class Timed : public test::MIDIDriven<M>, public TimedSwitcher {
public:
    using test::MIDIDriven<M>::MIDIDriven;
    Vorbel& switcher() override { return *this; }
    void blockAt(std::uint64_t time, std::int32_t frames) override {
        this->dspInfo->setBlockFrames(frames);
        this->currentTime = time;
        this->runHeld();
    }
};

// The output modes are published again after a block the switcher missed,
// not after a host's block short of the block size: the mode of output 6,
// left at Bypass, stays as set until a block is missed. Audio and MIDI
// switchers alike; blocks of 64.
TEST(AudioSwitcherTest, ModesRepublishedAfterAMissedBlockOnly) {
    struct Block {
        std::uint64_t time;
        std::int32_t frames;
    };
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        double mode;
    };
    const Case cases[] = {
        {"whole blocks", {{64, 64}, {128, 64}, {192, 64}}, 2.0},
        {"whole, then short", {{64, 64}, {128, 16}, {144, 1}, {145, 64}}, 2.0},
        {"short, then whole", {{64, 16}, {80, 64}, {144, 64}}, 2.0},
        {"a block missed", {{64, 64}, {192, 64}}, 1.0},
        {"a block missed after a short one", {{64, 16}, {80, 16}, {160, 64}}, 1.0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TimedSwitcher> kinds[] = {
            std::make_unique<Timed<AudioSwitcher>>(), std::make_unique<Timed<AudioSwitcher2>>(32, true),
            std::make_unique<Timed<MIDISwitcher>>(), std::make_unique<Timed<MIDISwitcher2>>(16)};
        for (std::size_t kind = 0; kind < std::size(kinds); ++kind) {
            SCOPED_TRACE(testing::Message() << c.what << ", switcher " << kind);
            Vorbel& m = kinds[kind]->switcher();
            kinds[kind]->blockAt(0, 64);
            changeParameter(m, 6, 2);
            for (const Block& b : c.blocks)
                kinds[kind]->blockAt(b.time, b.frames);
            EXPECT_EQ(modeOf(m, 5), c.mode);
            EXPECT_EQ(modeOf(m, 0), 0.0);
        }
    }
}

} // namespace audio_switcher_test
} // namespace kestro
