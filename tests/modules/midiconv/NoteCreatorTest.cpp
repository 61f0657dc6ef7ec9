#include "modules/midiconv/MIDINoteCreator2.h"
#include "modules/midiconv/MIDINoteExtractor2.h"
#include "modules/midiconv/VorbelMIDINoteCreator.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <cmath>
#include <limits>
#include <map>

namespace kestro {
namespace note_creator_test {

using test::MIDIDriven;
using test::Msg;
using NC = VorbelMIDINoteCreator;

// A block holding `value` from `from` on (before: `before`).
std::vector<double> step(double before, double value, int from) {
    std::vector<double> v(64, before);
    std::fill(v.begin() + from, v.end(), value);
    return v;
}

TEST(NoteCreatorTest, GateStartsAndEndsAndTriggerRestarts) {
    MIDIDriven<NC> m;
    m.setAudio(NC::FrequencyIn, 440.0);
    m.setAudio(NC::AmplitudeIn, 1.0);
    std::vector<double> gate = step(0.0, 1.0, 3);
    gate[10] = 0.5;  // neither starts nor ends
    gate[20] = 0.0;
    gate[21] = 0.0;
    m.setAudio(NC::GateIn, gate);
    std::vector<double> trigger(64, 0.0);
    trigger[8] = 1.0;
    m.setAudio(NC::TriggerIn, trigger);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 69, 127, 3}, {0x90, 69, 0, 7}, {0x90, 69, 127, 8},
                                             {0x90, 69, 0, 20}, {0x90, 69, 127, 22}}));
    // A retrigger on the first two samples: the held note ends at 0; the
    // note started at 1 ends there too, after its start, so none is left on.
    m.setAudio(NC::GateIn, 1.0);
    m.setAudio(NC::TriggerIn, std::vector<double>{1.0, 1.0});
    m.setAudio(NC::FrequencyIn, step(440.0, 880.0, 1));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 69, 0, 0}, {0x90, 69, 127, 1}, {0x90, 69, 0, 1},
                                             {0x90, 81, 127, 1}}));
    // One-sample blocks: the retrigger's end and start both at 0, end first.
    m.changeContext(1);
    m.setAudio(NC::FrequencyIn, 220.0);
    m.setAudio(NC::AmplitudeIn, 0.5);
    m.setAudio(NC::GateIn, 1.0);
    m.setAudio(NC::TriggerIn, 1.0);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 81, 0, 0}, {0x90, 57, 64, 0}}));
}

// Retriggers at every sample and at a block's first samples, with the note
// changing at each sample, in blocks of one sample and more: every note
// that starts ends after its start, and nothing is left sounding.
TEST(NoteCreatorTest, EveryRetriggeredNoteEndsAfterItsStart) {
    const struct {
        const char* what;
        std::vector<int> triggers;  // trigger samples of each block (1.0 there)
    } patterns[] = {{"first two samples", {0, 1}}, {"first three samples", {0, 1, 2}},
                    {"every sample", {0, 1, 2, 3, 4, 5, 6, 7}}, {"second sample only", {1}}};
    for (const int block : {1, 2, 3, 8}) {
        for (const auto& p : patterns) {
            MIDIDriven<NC> m;
            m.changeContext(block);
            m.setAudio(NC::AmplitudeIn, 1.0);
            std::vector<double> f(static_cast<std::size_t>(block)), t(static_cast<std::size_t>(block), 0.0);
            for (int i = 0; i < block; ++i)
                f[static_cast<std::size_t>(i)] = 220.0 * std::pow(2.0, i / 12.0);  // a new note each sample
            for (int i : p.triggers)
                if (i < block)
                    t[static_cast<std::size_t>(i)] = 1.0;
            m.setAudio(NC::FrequencyIn, f);
            std::map<int, int> sounding;
            for (int b = 0; b < 4; ++b) {
                m.setAudio(NC::GateIn, b < 3 ? 1.0 : 0.0);
                m.setAudio(NC::TriggerIn, b > 0 ? t : std::vector<double>(static_cast<std::size_t>(block), 0.0));
                m.run(std::vector<Msg>{});
                for (const Msg& e : m.outMsgs()) {
                    ASSERT_TRUE(e.offset >= 0 && e.offset < block) << p.what << ", block " << block;
                    int& n = sounding[e.data1];
                    n += e.data2 > 0 ? 1 : -1;
                    EXPECT_GE(n, 0) << p.what << ", block " << block << ": note " << int(e.data1) << " ended unstarted";
                }
            }
            for (const auto& [note, n] : sounding)
                EXPECT_EQ(n, 0) << p.what << ", block " << block << ": note " << note << " left sounding";
        }
    }
}

// Through the engine, the gate held at 1 all along: a mute or bypass ends
// the note downstream, and the first block processed after it starts the
// note again at offset 0; the gate's return to 0 then ends it, once. A gate
// let go during the mode leaves nothing to end.
TEST(NoteCreatorTest, HeldGateSoundsAgainAfterAMuteOrBypass) {
    struct Case {
        const char* what;
        std::int32_t mode;
        bool fades;
        bool gateHeld;
    } const cases[] = {{"mute", ModeMute, false, true},          {"mute with fades", ModeMute, true, true},
                       {"bypass", ModeBypass, false, true},      {"bypass with fades", ModeBypass, true, true},
                       {"gate let go while muted", ModeMute, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIDriven<NC> m;
        test::changeParameter(m, ParamUseFades, c.fades ? 1 : 0);
        m.setAudio(NC::FrequencyIn, 440.0);
        m.setAudio(NC::AmplitudeIn, 1.0);
        m.setAudio(NC::GateIn, 1.0);
        std::uint64_t time = 0;
        auto blocks = [&](int count) {
            std::vector<MIDIEvent> out;
            for (int b = 0; b < count; ++b, time += 64)
                m.getMIDIOutput(&m.getChannels(DirectionOutput)[0], time, out);
            return test::msgs(out);
        };
        EXPECT_EQ(blocks(1), (std::vector<Msg>{{0x90, 69, 127, 0}}));
        // The mode ends the note (after the 6 ms fade, 5 blocks, with fades).
        m.setProcessingMode(c.mode, false);
        EXPECT_EQ(blocks(8), (std::vector<Msg>{{0x80, 69, 0, 0}}));
        if (!c.gateHeld)
            m.setAudio(NC::GateIn, 0.0);
        m.setProcessingMode(ModeProcess, false);
        const std::vector<Msg> after = blocks(8);
        m.setAudio(NC::GateIn, 0.0);
        const std::vector<Msg> end = blocks(1);
        if (!c.gateHeld) {
            EXPECT_EQ(after, std::vector<Msg>{});
            EXPECT_EQ(end, std::vector<Msg>{});
            continue;
        }
        // A fade in scales the velocity.
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].status, 0x90);
        EXPECT_EQ(after[0].data1, 69);
        EXPECT_GT(after[0].data2, 0);
        EXPECT_EQ(after[0].offset, 0);
        EXPECT_EQ(end, (std::vector<Msg>{{0x90, 69, 0, 0}}));
    }
}

// A trigger held at 1 through blocks of 4096 samples retriggers on every
// sample, more notes than a port holds (2048 events): the output keeps its
// room without allocating, and every note that starts ends, the last one
// when the gate goes to 0. Note Creator 2 the same with its note-on trigger.
TEST(NoteCreatorTest, TriggerHeldThroughALongBlockKeepsThePortsRoom) {
    MIDIDriven<NC> m;
    m.changeContext(4096);
    m.setAudio(NC::FrequencyIn, 440.0);
    m.setAudio(NC::AmplitudeIn, 1.0);
    m.setAudio(NC::GateIn, 1.0);
    m.setAudio(NC::TriggerIn, 1.0);
    const std::size_t room = m.out().capacity();
    ASSERT_GE(room, 2048u);
    int sounding = 0;
    for (int b = 0; b < 3; ++b) {
        if (b == 2)
            m.setAudio(NC::GateIn, 0.0);
        std::size_t allocations = 0;
        {
            test::AllocationCounter counter;
            m.run(std::vector<Msg>{});
            allocations = counter.count();
        }
        if (test::AllocationCounter::available())
            EXPECT_EQ(allocations, 0u) << "block " << b;
        EXPECT_EQ(m.out().capacity(), room) << "block " << b;
        // A retrigger ends the held note even when no room was left to
        // start it again: such an end finds nothing sounding.
        for (const Msg& e : m.outMsgs()) {
            sounding = e.data2 > 0 ? sounding + 1 : std::max(sounding - 1, 0);
            ASSERT_LE(sounding, 1) << "block " << b;
        }
    }
    EXPECT_EQ(sounding, 0);

    MIDIDriven<MIDINoteCreator2> two;
    two.changeContext(4096);
    two.setAudio(MIDINoteCreator2::FrequencyIn, 440.0);
    two.setAudio(MIDINoteCreator2::AmplitudeIn, 1.0);
    two.setAudio(MIDINoteCreator2::NoteOnIn, 1.0);
    const std::size_t twoRoom = two.out().capacity();
    two.run(std::vector<Msg>{});
    EXPECT_EQ(two.out().capacity(), twoRoom);
    EXPECT_EQ(two.out().size(), twoRoom - 1);
    two.setAudio(MIDINoteCreator2::NoteOnIn, 0.0);
    two.setAudio(MIDINoteCreator2::NoteOffIn, std::vector<double>{1.0});
    two.run(std::vector<Msg>{});
    EXPECT_EQ(two.outMsgs(), (std::vector<Msg>{{0x90, 69, 0, 0}}));
}

TEST(NoteCreatorTest, FrequenciesOutsideTheNotesSendNothing) {
    for (double hz : {7.9, 13000.0, 0.0, -5.0, std::nan("")}) {
        MIDIDriven<NC> m;
        m.setAudio(NC::FrequencyIn, hz);
        m.setAudio(NC::AmplitudeIn, 1.0);
        m.setAudio(NC::GateIn, 1.0);
        m.run(std::vector<Msg>{});
        EXPECT_TRUE(m.out().empty()) << hz;
    }
}

TEST(NoteCreatorTest, MicrotonalCentsTravelWithTheNote) {
    MIDIDriven<MIDINoteCreator2> m;
    m.set(MIDINoteCreator2::MicrotonalId, 1.0);
    m.setAudio(MIDINoteCreator2::FrequencyIn, 440.0 * std::pow(2.0, 30.0 / 1200.0));
    m.setAudio(MIDINoteCreator2::AmplitudeIn, 0.5);
    std::vector<double> on(64, 0.0), off(64, 0.0);
    on[2] = 1.0;
    off[2] = 1.0;
    off[9] = 1.0;
    m.setAudio(MIDINoteCreator2::NoteOnIn, on);
    m.setAudio(MIDINoteCreator2::NoteOffIn, off);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 69, 64, 2}, {0x90, 69, 0, 9}}));
    EXPECT_NEAR(m.out()[0].cents, 30.0f, 1e-3);
}

TEST(NoteCreatorTest, NoteExtractor2HoldsTheLastNote) {
    MIDIDriven<MIDINoteExtractor2> m;
    std::vector<MIDIEvent> in = test::midiEvents({{0x90, 69, 127, 4}, {0x80, 60, 0, 10}, {0x91, 72, 0, 20}});
    in[0].cents = 100.0f;
    m.run(in);
    const auto f = m.audioOut(0), a = m.audioOut(1), on = m.audioOut(2), off = m.audioOut(3);
    EXPECT_EQ(f[3], 0.0);
    EXPECT_NEAR(f[4], 466.1637615180899, 1e-3);  // cents 100: the next note up
    EXPECT_EQ(a[4], 1.0);
    EXPECT_EQ(on[4], 1.0);
    EXPECT_EQ(on[5], 0.0);
    EXPECT_NEAR(f[10], 261.6255653005986, 1e-3);
    EXPECT_EQ(a[10], 0.0);
    EXPECT_EQ(off[10], 1.0);
    EXPECT_EQ(off[20], 1.0);
    EXPECT_EQ(on[20], 0.0);
}

// Cents that are not a number read 0; infinite ones give a finite frequency.
TEST(NoteCreatorTest, NoteExtractor2GivesFiniteFrequenciesForOddCents) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const int discrete : {0, 1}) {
        if (discrete != 0 && !kHasDiscrete)
            continue;
        MIDIDriven<MIDINoteExtractor2> m(discrete);
        std::vector<MIDIEvent> in = test::midiEvents({{0x90, 69, 127, 4}, {0x90, 69, 127, 8}, {0x80, 69, 0, 12}});
        in[0].cents = std::numeric_limits<float>::quiet_NaN();
        in[1].cents = inf;
        in[2].cents = -inf;
        m.run(in);
        std::vector<double> f;
        if (discrete == 0) {
            const auto out = m.audioOut(MIDINoteExtractor2::FrequencyOut);
            f = {out[4], out[8], out[12]};
        }
#if VORBEL_HAS_DISCRETE
        else {
            for (const DiscreteEvent& e : m.discreteOutput(MIDINoteExtractor2::FrequencyOut))
                f.push_back(e.value);
        }
#endif
        ASSERT_EQ(f.size(), 3u) << discrete;
        EXPECT_NEAR(f[0], 440.0, 1e-3) << discrete << ": NaN reads 0 cents";
        for (double v : f)
            EXPECT_TRUE(std::isfinite(v) && v > 0.0) << discrete << ": " << v;
    }
}

#if VORBEL_HAS_DISCRETE
TEST(NoteCreatorTest, DiscreteCreatorWaitsForValues) {
    MIDIDriven<MIDINoteCreator2> m(1);
    DiscreteEvent trigger;
    trigger.offset = 1;
    trigger.value = 1.0;
    m.discreteInput(MIDINoteCreator2::NoteOnIn) = {trigger};
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());
    DiscreteEvent f = trigger, a = trigger;
    f.value = 440.0;
    a.value = 1.0;
    m.discreteInput(MIDINoteCreator2::FrequencyIn) = {f};
    m.discreteInput(MIDINoteCreator2::AmplitudeIn) = {a};
    m.discreteInput(MIDINoteCreator2::NoteOnIn).clear();
    m.run(std::vector<Msg>{});
    m.discreteInput(MIDINoteCreator2::FrequencyIn).clear();
    m.discreteInput(MIDINoteCreator2::AmplitudeIn).clear();
    trigger.offset = 7;
    m.discreteInput(MIDINoteCreator2::NoteOffIn) = {trigger};
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 69, 0, 7}}));

    MIDIDriven<MIDINoteExtractor2> x(1);
    x.run(std::vector<Msg>{{0x90, 69, 0, 3}});
    ASSERT_EQ(x.discreteOutput(3).size(), 1u);
    EXPECT_TRUE(x.discreteOutput(2).empty());
    EXPECT_NEAR(x.discreteOutput(0)[0].value, 440.0, 1e-3);
}
#endif

} // namespace note_creator_test
} // namespace kestro
