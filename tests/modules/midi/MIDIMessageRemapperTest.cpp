/*
 * Checks how MIDI messages are turned into other kinds, byte by byte and offset by offset. Most
 * tests are tables: a new module per row, one message kind set to one mode, one block in, the
 * whole output compared. Much of the detail concerns notes made from other messages, where a
 * release precedes the note-on and both must keep their order within the block. The last test
 * covers a second module that sends one chosen byte through a table of pitch bend values.
 */
#include "modules/midi/MIDIMessageRemapper.h"
#include "modules/midi/MIDIMessageRemapperToPitchbend.h"
#include "tests/fixtures/MIDIModuleDriver.h"

namespace kestro {
namespace midi_message_remapper_test {

using test::MIDIDriven;
using test::Msg;
using R = MIDIMessageRemapper;

// 7 bits to pitch bend, written out: x × 129 (never above 16383).
Msg bend(std::uint8_t channel, int x, std::int32_t offset = 0) {
    const int b = x * 129;
    return {static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(b & 0x7F), static_cast<std::uint8_t>(b >> 7), offset};
}

// The meaning of a mode number depends on the kind it is set for: 1 turns a note into a controller
// but a program change into channel pressure.
struct Case {
    const char* what;
    R::ParameterIds id;
    int mode;
    std::vector<Msg> in;
    std::vector<Msg> out;
};

TEST(MIDIMessageRemapperTest, EachKindByItsMode) {
    // The to-note rule sends a velocity 0 note-on one sample before the note it makes, so
    // controller 11 at offset 7 gives a release at 6 and the note at 7. At offset 0 there is no
    // earlier sample, so the release stays at 0 and the note moves to 1. A value of 0 gives the
    // release alone, at its own offset. A program change releases the note of the program before
    // it, on the new channel, and the first one has nothing to release.
    const Case cases[] = {
        {"defaults: channel messages pass, system ones go", R::NoteId, 0,
         {{0x90, 1, 2}, {0x80, 1, 0}, {0xA0, 1, 2}, {0xB0, 1, 2}, {0xC0, 1, 0}, {0xD0, 1, 0}, {0xE0, 1, 2}, {0xF8, 0, 0}, {0x10, 0, 0}},
         {{0x90, 1, 2}, {0x80, 1, 0}, {0xA0, 1, 2}, {0xB0, 1, 2}, {0xC0, 1, 0}, {0xD0, 1, 0}, {0xE0, 1, 2}}},
        {"note to CC", R::NoteId, 1, {{0x92, 60, 100}, {0x82, 60, 64}}, {{0xB2, 60, 100}, {0xB2, 60, 0}}},
        {"note to aftertouch", R::NoteId, 2, {{0x92, 60, 100}}, {{0xA2, 60, 100}}},
        {"note number to program", R::NoteId, 3, {{0x92, 60, 100}}, {{0xC2, 60, 0}}},
        {"note velocity to program", R::NoteId, 4, {{0x92, 60, 100}}, {{0xC2, 100, 0}}},
        {"note number to bend", R::NoteId, 5, {{0x92, 64, 100}}, {bend(2, 64)}},
        {"note velocity to bend", R::NoteId, 6, {{0x92, 64, 127}}, {bend(2, 127)}},
        {"note number to pressure", R::NoteId, 7, {{0x92, 60, 100}}, {{0xD2, 60, 0}}},
        {"note velocity to pressure", R::NoteId, 8, {{0x92, 60, 100}}, {{0xD2, 100, 0}}},
        {"CC to note by the to-note rule", R::CCId, 0, {{0xB0, 10, 90, 0}, {0xB0, 10, 0, 5}, {0xB0, 11, 90, 7}},
         {{0x90, 10, 0, 0}, {0x90, 10, 90, 1}, {0x90, 10, 0, 5}, {0x90, 11, 0, 6}, {0x90, 11, 90, 7}}},
        {"CC to aftertouch", R::CCId, 2, {{0xB1, 10, 90}}, {{0xA1, 10, 90}}},
        {"CC number to bend", R::CCId, 5, {{0xB0, 127, 1}, {0xB0, 0, 1}}, {{0xE0, 127, 127}, {0xE0, 0, 0}}},
        {"CC value to pressure", R::CCId, 8, {{0xB0, 1, 99}}, {{0xD0, 99, 0}}},
        {"CC swapped", R::CCId, 9, {{0xB0, 1, 99}}, {{0xB0, 99, 1}}},
        {"aftertouch to note", R::AftertouchId, 0, {{0xA0, 10, 90, 3}}, {{0x90, 10, 0, 2}, {0x90, 10, 90, 3}}},
        {"aftertouch to CC", R::AftertouchId, 1, {{0xA0, 10, 90}}, {{0xB0, 10, 90}}},
        {"aftertouch value to program", R::AftertouchId, 4, {{0xA0, 10, 90}}, {{0xC0, 90, 0}}},
        {"aftertouch swapped", R::AftertouchId, 9, {{0xA0, 10, 90}}, {{0xA0, 90, 10}}},
        {"program to pressure", R::ProgramChangeId, 1, {{0xC3, 9, 0}}, {{0xD3, 9, 0}}},
        {"program to bend", R::ProgramChangeId, 2, {{0xC3, 64, 0}}, {bend(3, 64)}},
        {"program to note", R::ProgramChangeId, 3, {{0xC0, 5, 0, 0}, {0xC1, 7, 0, 20}, {0xC1, 9, 0, 0}},
         {{0x90, 5, 127, 0}, {0x91, 5, 0, 19}, {0x91, 7, 127, 20}, {0x91, 7, 0, 0}, {0x91, 9, 127, 1}}},
        {"program to bank MSB and LSB", R::ProgramChangeId, 4, {{0xC0, 5, 0}}, {{0xB0, 0, 5}}},
        {"program to bank LSB", R::ProgramChangeId, 5, {{0xC0, 5, 0}}, {{0xB0, 32, 5}}},
        {"bend to program", R::PitchbendId, 0, {{0xE0, 127, 127}, {0xE0, 0, 64}}, {{0xC0, 127, 0}, {0xC0, 64, 0}}},
        {"bend to pressure", R::PitchbendId, 1, {{0xE0, 0, 64}}, {{0xD0, 64, 0}}},
        {"bend to CC 7 bit", R::PitchbendId, 3, {{0xE0, 0, 64}}, {{0xB0, 0, 64}}},
        {"bend to CC 14 bit", R::PitchbendId, 4, {{0xE2, 0, 64, 9}}, {{0xB2, 0, 64, 9}, {0xB2, 32, 0, 9}}},
        {"bend bytes masked to seven bits", R::PitchbendId, 4, {{0xE0, 0x85, 0xC0}}, {{0xB0, 0, 0x40}, {0xB0, 32, 0x05}}},
        {"masked bend to program stays below 128", R::PitchbendId, 0, {{0xE0, 0xFF, 0xFF}}, {{0xC0, 127, 0}}},
        {"pressure to program", R::ChannelPressureId, 0, {{0xD0, 9, 0}}, {{0xC0, 9, 0}}},
        {"pressure to bend", R::ChannelPressureId, 2, {{0xD0, 0, 0}}, {{0xE0, 0, 0}}},
    };
    // Only the row's own kind leaves its default mode, so a wrong result points to that kind.
    for (const Case& c : cases) {
        MIDIDriven<R> m;
        m.set(c.id, c.mode);
        m.run(c.in);
        EXPECT_EQ(m.outMsgs(), c.out) << c.what;
    }
}

TEST(MIDIMessageRemapperTest, PassedEventsAreCopiedWholeAndMadeOnesCarryOnlyBytesAndOffset) {
    MIDIDriven<R> m;
    m.set(R::CCId, 0);
    // The note kind keeps its default mode and passes, while the controller becomes a release and
    // a note-on. That makes three events, in input order: the passed note comes first even though
    // the release belongs one sample earlier.
    const MIDIEvent note = test::fullEvent(0x92, 60, 100, 7);
    const MIDIEvent cc = test::fullEvent(0xB2, 10, 90, 7);
    m.run(std::vector<MIDIEvent>{note, cc});
    ASSERT_EQ(m.out().size(), 3u);
    EXPECT_TRUE(test::sameRecord(m.out()[0], note));
    EXPECT_TRUE(test::isMadeEvent(m.out()[1]));
    EXPECT_TRUE(test::isMadeEvent(m.out()[2]));
}

// Swapping turns note 60 with velocity 100 into note 100 with velocity 60. The note-off carries
// velocity 0, so swapping its bytes would name note 0; the module has to remember which note the
// key started on that channel. Key 61 was not struck, so its note-off gives nothing. Note 0 with
// velocity 50 becomes note 50 with velocity 0, which is only a release, and the note-off after it
// has nothing left to end.
TEST(MIDIMessageRemapperTest, SwappedNotesEndTheNoteTheirNoteOnStarted) {
    MIDIDriven<R> m;
    m.set(R::NoteId, 9);
    m.run(std::vector<Msg>{{0x90, 60, 100, 10}, {0x91, 60, 90, 12}, {0x80, 60, 0, 20}, {0x91, 60, 0, 30},
                           {0x80, 61, 0, 31}, {0x90, 0, 50, 32}, {0x80, 0, 0, 33}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 100, 0, 9}, {0x90, 100, 60, 10}, {0x91, 90, 0, 11}, {0x91, 90, 60, 12},
                                             {0x90, 100, 0, 20}, {0x91, 90, 0, 30}, {0x90, 50, 0, 32}}));
}

// Note 60 struck again before its end: at another velocity a second note
// sounds, and each end ends one, the later first; at the same velocity the
// to-note rule restarts the one note, and only the first end ends it.
TEST(MIDIMessageRemapperTest, SwappedNotesOfAKeyStruckAgainEachEndOnce) {
    // In the last row the second strike at velocity 100 restarts note 100 and makes it the latest.
    // The first note-off therefore ends 100, the next ends 90, and the third finds nothing.
    const Case cases[] = {
        {"velocities 100, then 90", R::NoteId, 9,
         {{0x90, 60, 100, 10}, {0x90, 60, 90, 20}, {0x80, 60, 0, 30}, {0x80, 60, 0, 40}},
         {{0x90, 100, 0, 9}, {0x90, 100, 60, 10}, {0x90, 90, 0, 19}, {0x90, 90, 60, 20}, {0x90, 90, 0, 30},
          {0x90, 100, 0, 40}}},
        {"velocity 100 twice", R::NoteId, 9,
         {{0x90, 60, 100, 10}, {0x90, 60, 100, 20}, {0x80, 60, 0, 30}, {0x80, 60, 0, 40}},
         {{0x90, 100, 0, 9}, {0x90, 100, 60, 10}, {0x90, 100, 0, 19}, {0x90, 100, 60, 20}, {0x90, 100, 0, 30}}},
        {"velocities 100, 90, 100", R::NoteId, 9,
         {{0x90, 60, 100, 10}, {0x90, 60, 90, 20}, {0x90, 60, 100, 25}, {0x80, 60, 0, 30}, {0x80, 60, 0, 40},
          {0x80, 60, 0, 50}},
         {{0x90, 100, 0, 9}, {0x90, 100, 60, 10}, {0x90, 90, 0, 19}, {0x90, 90, 60, 20}, {0x90, 100, 0, 24},
          {0x90, 100, 60, 25}, {0x90, 100, 0, 30}, {0x90, 90, 0, 40}}},
    };
    for (const Case& c : cases) {
        MIDIDriven<R> m;
        m.set(c.id, c.mode);
        m.run(c.in);
        EXPECT_EQ(m.outMsgs(), c.out) << c.what;
    }
}

// A host may render a block of one sample: every note the to-note rule
// makes at offset 0 must stay inside it, its release still first.
TEST(MIDIMessageRemapperTest, NotesMadeAtOffsetZeroOfAOneSampleBlockStayInIt) {
    // The usual move of the note-on from offset 0 to 1 would put it outside these blocks, so it
    // stays at 0 and only the order in the list keeps the release first.
    const Case cases[] = {
        {"CC to note", R::CCId, 0, {{0xB0, 10, 90, 0}}, {{0x90, 10, 0, 0}, {0x90, 10, 90, 0}}},
        {"aftertouch to note", R::AftertouchId, 0, {{0xA3, 10, 90, 0}}, {{0x93, 10, 0, 0}, {0x93, 10, 90, 0}}},
        {"swapped note", R::NoteId, 9, {{0x90, 60, 100, 0}}, {{0x90, 100, 0, 0}, {0x90, 100, 60, 0}}},
        {"program to note", R::ProgramChangeId, 3, {{0xC0, 5, 0, 0}, {0xC0, 7, 0, 0}},
         {{0x90, 5, 127, 0}, {0x90, 5, 0, 0}, {0x90, 7, 127, 0}}},
    };
    for (const Case& c : cases) {
        MIDIDriven<R> m;
        // The block size is changed before the block runs, because it decides whether offset 1
        // exists.
        m.changeContext(1);
        m.set(c.id, c.mode);
        m.run(c.in);
        EXPECT_EQ(m.outMsgs(), c.out) << c.what;
    }
    // Two samples are the smallest block with room for the move, so the note-on goes to offset 1
    // again.
    MIDIDriven<R> two;
    two.changeContext(2);
    two.set(R::CCId, 0);
    two.run(std::vector<Msg>{{0xB0, 10, 90, 0}});
    EXPECT_EQ(two.outMsgs(), (std::vector<Msg>{{0x90, 10, 0, 0}, {0x90, 10, 90, 1}}));
}

// The next module orders a block's events by offset, equal ones as they
// came: a release made for a note this block started at a later offset (a
// note-on moved to offset 1, or a release one sample early) goes at that
// offset, after it, or the note would sound on for good.
TEST(MIDIMessageRemapperTest, AReleaseNeverGoesBeforeTheNoteOnItEnds) {
    // Take controller 10 with 90 at offset 0 and 80 at offset 1. The first note-on moves to 1, and
    // the second release, due at 0, would come before it, so it waits until 1, followed by the new
    // note-on. In the last row the release is on another channel, has no note-on to wait for and
    // stays at 0.
    const Case cases[] = {
        {"swapped note released at the same offset 0", R::NoteId, 9, {{0x90, 60, 100, 0}, {0x80, 60, 0, 0}},
         {{0x90, 100, 0, 0}, {0x90, 100, 60, 1}, {0x90, 100, 0, 1}}},
        {"CC to note and back to 0 at offset 0", R::CCId, 0, {{0xB0, 10, 90, 0}, {0xB0, 10, 0, 0}},
         {{0x90, 10, 0, 0}, {0x90, 10, 90, 1}, {0x90, 10, 0, 1}}},
        {"CC to note again one sample on", R::CCId, 0, {{0xB2, 10, 90, 0}, {0xB2, 10, 80, 1}},
         {{0x92, 10, 0, 0}, {0x92, 10, 90, 1}, {0x92, 10, 0, 1}, {0x92, 10, 80, 1}}},
        {"aftertouch to note again at the same offset", R::AftertouchId, 0, {{0xA0, 10, 90, 6}, {0xA0, 10, 80, 6}},
         {{0x90, 10, 0, 5}, {0x90, 10, 90, 6}, {0x90, 10, 0, 6}, {0x90, 10, 80, 6}}},
        {"program to note twice at the start", R::ProgramChangeId, 3, {{0xC0, 5, 0, 0}, {0xC0, 7, 0, 0}, {0xC0, 9, 0, 1}},
         {{0x90, 5, 127, 0}, {0x90, 5, 0, 0}, {0x90, 7, 127, 1}, {0x90, 7, 0, 1}, {0x90, 9, 127, 1}}},
        {"another channel is another note", R::CCId, 0, {{0xB0, 10, 90, 0}, {0xB1, 10, 0, 0}},
         {{0x90, 10, 0, 0}, {0x90, 10, 90, 1}, {0x91, 10, 0, 0}}},
    };
    for (const Case& c : cases) {
        MIDIDriven<R> m;
        m.set(c.id, c.mode);
        m.run(c.in);
        EXPECT_EQ(m.outMsgs(), c.out) << c.what;
    }
    // Only notes made in the same block count.
    MIDIDriven<R> m;
    // The note starts at offset 40 of one block and its release comes at 0 of the next. Offsets
    // count from the start of their own block, so the 40 must not hold the release back.
    m.set(R::CCId, 0);
    m.run(std::vector<Msg>{{0xB0, 10, 90, 40}});
    m.run(std::vector<Msg>{{0xB0, 10, 0, 0}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 10, 0, 0}}));
}

TEST(MIDIMessageRemapperTest, ModesFromALayoutAreClamped) {
    MIDIDriven<R> m;
    // Text values reach the module without a range check by the test. 300 ends up as mode 4, the
    // pair of controllers 0 and 32, and -4 as mode 0, which passes notes.
    m.setParameter(R::PitchbendId, std::string("300"));
    m.setParameter(R::NoteId, std::string("-4"));
    // One report for all parameters, with no single parameter given, must be enough for the module
    // to take over both stored modes.
    m.parameterChanged(ParamAllChanged, nullptr);
    m.run(std::vector<Msg>{{0xE0, 0, 64}, {0x90, 1, 1}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 0, 64}, {0xB0, 32, 0}, {0x90, 1, 1}}));
}

TEST(MIDIMessageRemapperTest, ToPitchbendThroughTheTable) {
    using P = MIDIMessageRemapperToPitchbend;
    struct PCase {
        P::Source source;
        std::vector<Msg> in, out;
    };
    // Unless the table is changed, a byte v becomes a bend of v × 128: high byte v and low byte 0,
    // so 64 gives 8192, the centre. This differs from the x × 129 of the other module. Messages of
    // other kinds are dropped, and note-offs count as notes for both number and velocity.
    const PCase cases[] = {
        {P::CCValue, {{0xB3, 1, 64, 4}, {0xB0, 1, 0}, {0x90, 64, 64}}, {{0xE3, 0, 64, 4}, {0xE0, 0, 0}}},
        {P::NoteNumber, {{0x90, 2, 1}, {0x80, 3, 0}, {0xB0, 1, 1}}, {{0xE0, 0, 2}, {0xE0, 0, 3}}},
        {P::NoteVelocity, {{0x80, 3, 5}}, {{0xE0, 0, 5}}},
        {P::CCNumber, {{0xB0, 9, 1}}, {{0xE0, 0, 9}}},
        {P::AftertouchNumber, {{0xA0, 9, 1}}, {{0xE0, 0, 9}}},
        {P::AftertouchValue, {{0xA0, 9, 1}}, {{0xE0, 0, 1}}},
        {P::ProgramChange, {{0xC0, 9, 0}, {0xD0, 9, 0}}, {{0xE0, 0, 9}}},
        {P::ChannelPressure, {{0xC0, 9, 0}, {0xD0, 9, 0}}, {{0xE0, 0, 9}}},
    };
    for (const PCase& c : cases) {
        MIDIDriven<P> m;
        m.set(P::SourceId, c.source);
        m.run(c.in);
        EXPECT_EQ(m.outMsgs(), c.out) << c.source;
    }
    MIDIDriven<P> m;
    m.set(P::SourceId, P::CCValue);
    // Table entries are signed distances from the centre 8192. -1 gives 8191, which is 63 × 128 +
    // 127 and so the bytes 127 and 63. 40000 and -40000 are held to the ends of the range, 16383
    // and 0.
    m.set(P::FirstValueId + 10, -1);
    m.setParameter(P::FirstValueId + 11, std::string("40000"));
    m.setParameter(P::FirstValueId + 12, std::string("-40000"));
    m.parameterChanged(ParamAllChanged, nullptr);
    m.run(std::vector<Msg>{{0xB0, 1, 10}, {0xB0, 1, 11}, {0xB0, 1, 12}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xE0, 127, 63}, {0xE0, 127, 127}, {0xE0, 0, 0}}));
    // The number is padded to three places, hence the three spaces before the 5.
    EXPECT_EQ(m.getParameter(P::FirstValueId + 5)->getName(), "Value for   5");
}

} // namespace midi_message_remapper_test
} // namespace kestro
