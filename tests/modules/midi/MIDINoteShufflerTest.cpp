#include "modules/midi/MIDINoteOffToNoteOn.h"
#include "modules/midi/MIDINoteShuffler.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <atomic>
#include <set>
#include <thread>

namespace kestro {
namespace midi_note_shuffler_test {

using test::MIDIDriven;
using test::Msg;

TEST(MIDINoteShufflerTest, NoteOffConversionBothWays) {
    MIDIDriven<MIDINoteOffToNoteOn> offToOn(0);
    offToOn.run(std::vector<Msg>{{0x83, 60, 0}, {0x83, 60, 40}, {0x90, 60, 0}, {0x90, 60, 5}, {0xB0, 1, 0}});
    EXPECT_EQ(offToOn.outMsgs(), (std::vector<Msg>{{0x93, 60, 1}, {0x93, 60, 40}, {0x90, 60, 1}, {0x90, 60, 5}, {0xB0, 1, 0}}));
    MIDIDriven<MIDINoteOffToNoteOn> onToOff(1);
    EXPECT_EQ(onToOff.getTypeId(), "com.kestro.MIDINoteOnToNoteOff");
    onToOff.run(std::vector<Msg>{{0x95, 60, 100}, {0x90, 60, 0}, {0x80, 60, 3}});
    EXPECT_EQ(onToOff.outMsgs(), (std::vector<Msg>{{0x85, 60, 100}, {0x90, 60, 0}, {0x80, 60, 3}}));
    EXPECT_EQ(onToOff.getGuiState(), 2);
}

TEST(MIDINoteShufflerTest, DrawsEveryNoteOfTheRangeAndNoneOutside) {
    MIDIDriven<MIDINoteShuffler> m;
    m.seed(12345);
    m.set(MIDINoteShuffler::LowestId, 60);
    m.set(MIDINoteShuffler::HighestId, 72);
    std::set<int> seen;
    for (int block = 0; block < 10; ++block) {
        std::vector<Msg> in(1000, Msg{0x90, 64, 100});
        m.run(in);
        for (const Msg& out : m.outMsgs()) {
            ASSERT_GE(out.data1, 60);
            ASSERT_LE(out.data1, 72);
            seen.insert(out.data1);
        }
    }
    for (int note = 60; note <= 71; ++note)
        EXPECT_TRUE(seen.count(note)) << note;
}

TEST(MIDINoteShufflerTest, OneSeedGivesOneOutput) {
    auto play = [](std::uint64_t seed) {
        MIDIDriven<MIDINoteShuffler> m;
        m.seed(seed);
        m.run(std::vector<Msg>(200, Msg{0x90, 64, 100}));
        return m.outMsgs();
    };
    EXPECT_EQ(play(7), play(7));
    EXPECT_NE(play(7), play(8));
}

TEST(MIDINoteShufflerTest, NoteOffsFollowTheLastNoteGiven) {
    MIDIDriven<MIDINoteShuffler> m;
    m.seed(1);
    m.run(std::vector<Msg>{{0x90, 60, 100}, {0x90, 60, 100}, {0x80, 60, 0}, {0x90, 60, 0}, {0xE0, 1, 2}, {0xB0, 60, 1},
                           {0x80, 61, 0}, {0x90, 62, 0}});
    const std::vector<Msg> out = m.outMsgs();
    ASSERT_EQ(out.size(), 8u);
    // Key 60 struck twice: each note-off ends the latest of its notes left.
    EXPECT_EQ(out[2].data1, out[1].data1);
    EXPECT_EQ(out[3].data1, out[0].data1);
    EXPECT_EQ(out[4], (Msg{0xE0, 1, 2}));
    EXPECT_EQ(out[5], (Msg{0xB0, 60, 1}));
    // Notes no note-on was given out for keep their number.
    EXPECT_EQ(out[6], (Msg{0x80, 61, 0}));
    EXPECT_EQ(out[7], (Msg{0x90, 62, 0}));

    MIDIDriven<MIDINoteShuffler> single;
    single.set(MIDINoteShuffler::LowestId, 60);
    single.set(MIDINoteShuffler::HighestId, 60);
    single.run(std::vector<Msg>{{0x90, 10, 1}, {0x90, 99, 1}, {0x80, 10, 0}});
    EXPECT_EQ(single.outMsgs(), (std::vector<Msg>{{0x90, 60, 1}, {0x90, 60, 1}, {0x80, 60, 0}}));
}

// A key struck again before its note-off (two sources merged, a doubled
// stream) sounds two notes; both end, and a note-off beyond them goes to
// the note last given, as for a key struck once.
TEST(MIDINoteShufflerTest, AKeyStruckTwiceEndsBothOfItsNotes) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        MIDIDriven<MIDINoteShuffler> m;
        m.seed(seed);
        m.run(std::vector<Msg>{{0x90, 60, 100}, {0x90, 60, 90}, {0x80, 60, 0}, {0x80, 60, 0}, {0x80, 60, 0}});
        const std::vector<Msg> out = m.outMsgs();
        ASSERT_EQ(out.size(), 5u);
        EXPECT_EQ(out[2].data1, out[1].data1) << "seed " << seed;
        EXPECT_EQ(out[3].data1, out[0].data1) << "seed " << seed;
        EXPECT_EQ(out[4].data1, out[1].data1) << "seed " << seed;
    }
}

// Note 60 held on two channels at once (two keyboards merged): each
// note-off ends the note its own channel's note-on was given.
TEST(MIDINoteShufflerTest, EachChannelKeepsTheNotesItWasGiven) {
    MIDIDriven<MIDINoteShuffler> m;
    m.seed(1);
    m.run(std::vector<Msg>{{0x90, 60, 100, 0}, {0x9F, 60, 100, 1}, {0x80, 60, 0, 2}, {0x8F, 60, 0, 3}, {0x91, 60, 0, 4}});
    const std::vector<Msg> out = m.outMsgs();
    ASSERT_EQ(out.size(), 5u);
    ASSERT_NE(out[0].data1, out[1].data1) << "the seed must give two different notes";
    EXPECT_EQ(out[2], (Msg{0x80, out[0].data1, 0, 2}));
    EXPECT_EQ(out[3], (Msg{0x8F, out[1].data1, 0, 3}));
    // A channel that was given nothing keeps the number.
    EXPECT_EQ(out[4], (Msg{0x91, 60, 0, 4}));
}

TEST(MIDINoteShufflerTest, ReversedAndStoredOutOfRangeBoundsStayInside) {
    MIDIDriven<MIDINoteShuffler> m;
    m.seed(3);
    m.set(MIDINoteShuffler::LowestId, 80);
    m.set(MIDINoteShuffler::HighestId, 70);
    m.run(std::vector<Msg>(500, Msg{0x90, 1, 1}));
    for (const Msg& out : m.outMsgs()) {
        EXPECT_GE(out.data1, 70);
        EXPECT_LE(out.data1, 80);
    }
    m.setParameter(MIDINoteShuffler::LowestId, std::string("-500"));
    m.setParameter(MIDINoteShuffler::HighestId, std::string("900"));
    m.parameterChanged(ParamAllChanged, nullptr);
    m.run(std::vector<Msg>(500, Msg{0x90, 1, 1}));
    for (const Msg& out : m.outMsgs())
        EXPECT_LE(out.data1, 127);
}

// "Lowest Note" swings between 0 and 127 on another thread while note-ons
// are drawn: each note comes from one whole setting, so none is above 127
// (the bottom of one setting with the span of the other gave up to 254).
TEST(MIDINoteShufflerTest, ARangeChangedWhileDrawingNeverGivesANoteAbove127) {
    MIDIDriven<MIDINoteShuffler> m;
    m.seed(11);
    m.set(MIDINoteShuffler::HighestId, 127);
    Parameter* lowest = m.getParameter(MIDINoteShuffler::LowestId);
    ASSERT_NE(lowest, nullptr);
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (double v = 0.0; !done.load(std::memory_order_relaxed); v = 127.0 - v) {
            m.setParameter(lowest, v);
            m.parameterChanged(MIDINoteShuffler::LowestId, lowest);
        }
    });
    int above = 0;
    const std::vector<Msg> notes(1000, Msg{0x90, 64, 100});
    for (int block = 0; block < 2000 && above == 0; ++block) {
        m.run(notes);
        for (const MIDIEvent& e : m.out())
            above += e.data1 > 127 ? 1 : 0;
    }
    done = true;
    control.join();
    EXPECT_EQ(above, 0);
}

} // namespace midi_note_shuffler_test
} // namespace kestro
