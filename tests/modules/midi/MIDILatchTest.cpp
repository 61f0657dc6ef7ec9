/*
 * Feeds short blocks of MIDI messages to the controller latch and the note latch and compares the
 * bytes and offsets that come out. A latch carries state from block to block, so most tests keep
 * one module alive over several blocks and let a later block show what an earlier one latched. The
 * simple cases go through a driver that runs the module directly. The mute and bypass test links
 * an event source to the latch and pulls blocks from the latch's output itself, because there the
 * processing mode ends the note.
 */
#include "modules/midi/MIDICCLatch.h"
#include "modules/midi/MIDINoteLatch.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

namespace kestro {
namespace midi_latch_test {

using test::MIDIDriven;
using test::Msg;

// Blocks run one after the other on one module; each gives its output.
struct Step {
    std::vector<Msg> in;
    std::vector<Msg> out;
};

// The caller owns the module, so what one step latches is still latched in the next; a case that
// needs a clean start must pass a new module.
template <class M>
void runSteps(const char* what, M& m, const std::vector<Step>& steps) {
    int k = 0;
    for (const Step& s : steps) {
        m.run(s.in);
        EXPECT_EQ(m.outMsgs(), s.out) << what << " block " << k++;
    }
}

TEST(MIDILatchTest, CCLatchTogglesPerControllerNumber) {
    MIDIDriven<MIDICCLatch> m;
    // A press is value 127; the value 0 of a release gives nothing. The state belongs to the
    // controller number alone: in the second block 64 latches on channel 0 and the press on
    // channel 1 unlatches it, with the off sent on channel 1. Value 126, other message kinds and
    // controller 200 give nothing.
    runSteps("toggle", m, {
        {{{0xB0, 64, 127}, {0xB0, 64, 0}, {0xB0, 64, 127}}, {{0xB0, 64, 127}, {0xB0, 64, 0}}},
        {{{0xB0, 64, 127}, {0xB1, 64, 127}}, {{0xB0, 64, 127}, {0xB1, 64, 0}}},
        {{{0xB0, 1, 126}, {0x90, 1, 127}, {0xE0, 1, 127}, {0xB0, 200, 127}}, {}},
    });
}

TEST(MIDILatchTest, CCLatchResetSendsOffsOnTheChannelThatLatched) {
    MIDIDriven<MIDICCLatch> m;
    // Controller 30 is pressed twice, so it is already off when the reset comes and gets no
    // further off. 10 and 20 are still latched, and their offs come in order of number, not of
    // pressing.
    m.run(std::vector<Msg>{{0xB4, 20, 127, 5}, {0xB4, 10, 127, 7}, {0xB2, 30, 127, 8}, {0xB2, 30, 127, 9}});
    m.set(MIDICCLatch::ResetId, 1);
    m.run(std::vector<Msg>{{0xB0, 40, 127, 3}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB4, 10, 0, 0}, {0xB4, 20, 0, 0}, {0xB0, 40, 127, 3}}));
    // In this block the offset tells the two kinds apart: the reset's offs sit at 0, the passed
    // press at 3.
    for (const MIDIEvent& e : m.out())
        if (e.offset == 0)
            EXPECT_TRUE(test::isMadeEvent(e));
    // The reset works once: an empty block after it sends nothing, although 40 is latched by now.
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());
    // Controller 40 was pressed in the block of the first reset and outlived it, so the reset acts
    // before that block's events. The second reset ends it.
    m.set(MIDICCLatch::ResetId, 1);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 40, 0, 0}}));
    EXPECT_FALSE(m.getParameter(MIDICCLatch::ResetId)->isSaveable());
}

TEST(MIDILatchTest, NoteLatchStartsAndStopsEachNote) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // A release gives nothing, and the second press is sent as a note-on with velocity 0 on its
    // own channel. Controller 123 ends 40 and 50 on the channels that started them, both at offset
    // 17.
    const Case cases[] = {
        {"on, off, on", {{{{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 60, 80}}, {{0x90, 60, 100}, {0x90, 60, 0}}}}},
        {"released on the channel of the second press", {{{{0x92, 60, 100}, {0x93, 60, 90}}, {{0x92, 60, 100}, {0x93, 60, 0}}}}},
        {"all notes off at its offset",
         {{{{0x91, 40, 100}, {0x98, 50, 100}}, {{0x91, 40, 100}, {0x98, 50, 100}}},
          {{{0xB0, 123, 0, 17}, {0xB0, 7, 1}}, {{0x91, 40, 0, 17}, {0x98, 50, 0, 17}}}}},
        {"bytes of 128 and more dropped", {{{{0x90, 200, 100}, {0x90, 60, 200}, {0x90, 60, 0}, {0xF8, 0, 0}}, {}}}},
    };
    for (const Case& c : cases) {
        MIDIDriven<MIDINoteLatch> m;
        runSteps(c.what, m, c.steps);
    }
}

// Through the engine: a latched note that a mute or bypass ended downstream
// latches again at the next press after it, where the press unlatched a
// note no longer sounding; a note the bypass passed is the input's.
TEST(MIDILatchTest, NoteLatchPressAfterAMuteOrBypassSoundsTheNote) {
    struct Case {
        const char* what;
        std::int32_t mode;
        bool fades;
    } const cases[] = {{"mute", ModeMute, false}, {"mute with fades", ModeMute, true},
                       {"bypass", ModeBypass, false}, {"bypass with fades", ModeBypass, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeVorbelContext context(64, 48000);
        test::EventSource source;
        MIDINoteLatch latch;
        ASSERT_TRUE(source.init(&context, context.getDSPInfo()));
        ASSERT_TRUE(latch.init(&context, context.getDSPInfo()));
        test::linkModules(source, 0, latch, 0);
        test::changeParameter(latch, ParamUseFades, c.fades ? 1 : 0);
        std::uint64_t time = 0;
        // The latch pulls from the linked source, so the source gets its events before the pull.
        // The time moves on by the 64 samples of a block, which makes every call the next block.
        auto block = [&](std::vector<Msg> in) {
            source.midi = test::midiEvents(in);
            std::vector<MIDIEvent> out;
            latch.getMIDIOutput(&latch.getChannels(DirectionOutput)[0], time, out);
            time += 64;
            return test::msgs(out);
        };
        EXPECT_EQ(block({{0x92, 60, 100, 5}, {0x82, 60, 0, 9}}), (std::vector<Msg>{{0x92, 60, 100, 5}}));
        // The mode ends the note once (after the 6 ms fade, 5 blocks, with fades).
        latch.setProcessingMode(c.mode, false);
        std::vector<Msg> ended;
        // 6 ms at 48000 Hz are 288 samples, or 4.5 blocks of 64, so eight blocks hold the whole
        // fade and show that no second end follows.
        for (int b = 0; b < 8; ++b)
            for (const Msg& m : block({}))
                ended.push_back(m);
        // The end made by the mode is a real note-off (0x82), while the latch's own unlatching
        // below is a note-on with velocity 0.
        EXPECT_EQ(ended, (std::vector<Msg>{{0x82, 60, 0, 0}}));
        latch.setProcessingMode(ModeProcess, false);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(block({}), std::vector<Msg>{});
        EXPECT_EQ(block({{0x92, 60, 90, 3}}), (std::vector<Msg>{{0x92, 60, 90, 3}}));
        EXPECT_EQ(block({{0x92, 60, 80, 4}}), (std::vector<Msg>{{0x92, 60, 0, 4}}));
    }
}

// A change of the audio context keeps what is latched: the next press
// still unlatches, and a mute after the change ends the latched note.
TEST(MIDILatchTest, NoteLatchKeepsItsNotesOverAContextChange) {
    for (const bool mute : {false, true}) {
        SCOPED_TRACE(mute ? "muted after the change" : "pressed after the change");
        MIDIDriven<MIDINoteLatch> m;
        m.run(std::vector<Msg>{{0x91, 64, 100, 2}});
        m.changeContext(32);
        if (mute) {
            // Without fades the mute ends the note in the first block pulled, so one block is
            // enough to see it.
            test::changeParameter(m, ParamUseFades, 0);
            m.setProcessingMode(ModeMute, false);
            std::vector<MIDIEvent> out;
            m.getMIDIOutput(&m.getChannels(DirectionOutput)[0], 0, out);
            EXPECT_EQ(test::msgs(out), (std::vector<Msg>{{0x81, 64, 0, 0}}));
        } else {
            m.run(std::vector<Msg>{{0x91, 64, 90, 3}});
            EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x91, 64, 0, 3}}));
        }
    }
}

} // namespace midi_latch_test
} // namespace kestro
