/*
 * Runs MIDI blocks through MIDITranspose and BasicMIDINoteTranspose and compares what comes out
 * event by event. Many tests start a note under one amount, change the amount and then send the
 * end, so an end moved by the current amount lands on a different note from one that follows its
 * start. A driver keeps its module's memory of started notes from one run to the next, so the
 * order of set and run calls is part of each test. Where cents matter, events are built and
 * compared through the helpers below, as Msg has no cents.
 */
#include "modules/midiconv/BasicMIDINoteTranspose.h"
#include "modules/midiconv/MIDITranspose.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <cmath>
#include <limits>

namespace kestro {
namespace note_transposer_test {

using test::MIDIDriven;
using test::Msg;
using test::runMIDICases;
using T = MIDITranspose;

// A message with its cents, which list initialisation can write as {{status, note, velocity},
// cents}.
struct Note {
    Msg msg;
    float cents;
};

// Cents are set on the finished event, since the Msg it is built from cannot carry them.
std::vector<MIDIEvent> notes(const std::vector<Note>& in) {
    std::vector<MIDIEvent> events;
    for (const Note& n : in) {
        events.push_back(test::midiEvent(n.msg));
        events.back().cents = n.cents;
    }
    return events;
}

std::vector<Note> outNotes(const std::vector<MIDIEvent>& events) {
    std::vector<Note> out;
    for (const MIDIEvent& e : events)
        out.push_back({{e.status, e.data1, e.data2, e.offset}, e.cents});
    return out;
}

// Exact on the message, within float rounding on the cents. NaN cents would fail here even against
// NaN, so the NaN test compares with isnan instead.
void expectNotes(const std::vector<MIDIEvent>& got, const std::vector<Note>& want, const char* what) {
    const auto g = outNotes(got);
    // Guards the indexing below. In a helper, a failed ASSERT returns only from the helper, and
    // the calling test goes on.
    ASSERT_EQ(g.size(), want.size()) << what;
    for (std::size_t i = 0; i < g.size(); ++i) {
        EXPECT_EQ(g[i].msg, want[i].msg) << what << " #" << i;
        EXPECT_FLOAT_EQ(g[i].cents, want[i].cents) << what << " #" << i;
    }
}

// Wrapping is modulo 128: 120 + 12 = 132 becomes 4, and velocity 10 - 20 = -10 becomes 118.
// Without wrap a note out of range is dropped together with its end, while a velocity stops at 1.
// It must not reach 0, because a 0x90 with velocity 0 is a note end; for the same reason a
// velocity that wraps to exactly 0 (10 - 10) stays at 10.
TEST(NoteTransposerTest, ParametersMoveNotesAndVelocities) {
    runMIDICases<T>({
        {"12 semitones, others pass in order", {{T::NoteTransposeId, 12}},
         {{0xB0, 1, 1}, {0x91, 60, 100}, {0xA1, 60, 5}, {0xE0, 1, 2}}, {{0xB0, 1, 1}, {0x91, 72, 100}, {0xA1, 60, 5}, {0xE0, 1, 2}}},
        {"wrap on", {{T::NoteTransposeId, 12}}, {{0x90, 120, 1}, {0x80, 120, 0}}, {{0x90, 4, 1}, {0x80, 4, 0}}},
        {"wrap off drops the note and its end", {{T::NoteTransposeId, 12}, {T::NoteWrapId, 0}},
         {{0x90, 120, 1}, {0x80, 120, 0}, {0x90, 1, 1}}, {{0x90, 13, 1}}},
        {"velocity -20 on 10 without wrap", {{T::VelocityTransposeId, -20}}, {{0x90, 1, 10}}, {{0x90, 1, 1}}},
        {"velocity -20 on 10 with wrap", {{T::VelocityTransposeId, -20}, {T::VelocityWrapId, 1}}, {{0x90, 1, 10}},
         {{0x90, 1, 118}}},
        {"a wrapped 0 keeps the velocity", {{T::VelocityTransposeId, -10}, {T::VelocityWrapId, 1}}, {{0x90, 1, 10}},
         {{0x90, 1, 10}}},
        {"an end without its start uses the current amounts", {{T::NoteTransposeId, -5}}, {{0x80, 60, 3}},
         {{0x80, 55, 3}}},
    });
}

// Both starts go out as 72. With the amount at 7 an end moved afresh would be 67, so 72 twice
// shows that each end took its start's shift. The second end is a 0x90 with velocity 0, which has
// to be matched like a 0x80 and keep its own status.
TEST(NoteTransposerTest, EndsFollowTheirStarts) {
    MIDIDriven<T> m;
    m.set(T::NoteTransposeId, 12);
    m.run(std::vector<Msg>{{0x90, 60, 100}, {0x90, 60, 90}});
    m.set(T::NoteTransposeId, 7);
    m.run(std::vector<Msg>{{0x80, 60, 0}, {0x90, 60, 0}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x80, 72, 0}, {0x90, 72, 0}})) << "both from memory";
}

// Note 60 struck again before its end, the amount changed before each
// strike and once more before the ends: each note ends once, the latest
// first, where its own start went (a dropped one sends nothing).
TEST(NoteTransposerTest, AKeyStruckAgainBeforeItsEndEndsEveryNote) {
    struct Case {
        const char* what;
        bool wrap;
        std::vector<double> semitones;  // one strike of 60 after each, then 0 for the ends
        std::vector<Msg> want;
    };
    // With wrap off, 60 + 70 = 130 is dropped but still has to be remembered. In the third case
    // the ends meet the strikes as +7 (67), +70 (nothing), +12 (72); if the dropped strike were
    // forgotten, the second end would already send 72 and the third would find no start.
    const std::vector<Case> cases = {
        {"+12, then +7", true, {12, 7}, {{0x91, 72, 100}, {0x91, 67, 100}, {0x81, 67, 0}, {0x81, 72, 0}}},
        {"+12, +7, then +5", true, {12, 7, 5},
         {{0x91, 72, 100}, {0x91, 67, 100}, {0x91, 65, 100}, {0x81, 65, 0}, {0x81, 67, 0}, {0x81, 72, 0}}},
        {"a dropped strike between two sent", false, {12, 70, 7},
         {{0x91, 72, 100}, {0x91, 67, 100}, {0x81, 67, 0}, {0x81, 72, 0}}},
        {"a sent strike between two dropped", false, {70, 12, 80}, {{0x91, 72, 100}, {0x81, 72, 0}}},
    };
    for (const Case& c : cases) {
        MIDIDriven<T> m;
        m.set(T::NoteWrapId, c.wrap ? 1.0 : 0.0);
        std::vector<Msg> got;
        // Collects over the blocks, since outMsgs() holds the output of the last run only.
        auto block = [&](const std::vector<Msg>& in) {
            m.run(in);
            const auto out = m.outMsgs();
            got.insert(got.end(), out.begin(), out.end());
        };
        for (double s : c.semitones) {
            m.set(T::NoteTransposeId, s);
            block({{0x91, 60, 100}});
        }
        // With the amount at 0, an end that finds no remembered start would go out as 60, a note
        // that no case expects.
        m.set(T::NoteTransposeId, 0);
        for (std::size_t k = 0; k < c.semitones.size(); ++k)
            block({{0x81, 60, 0}});
        EXPECT_EQ(got, c.want) << c.what;
    }
}

// The same from audio amounts: +12, then +7 at the second strike.
TEST(NoteTransposerTest, AKeyStruckAgainOverAChangedInputEndsBothNotes) {
    MIDIDriven<BasicMIDINoteTranspose> m;
    std::vector<Msg> got;
    auto block = [&](double semitones, const std::vector<Msg>& in) {
        m.setAudio(BasicMIDINoteTranspose::SemitonesIn, semitones);
        m.run(in);
        const auto out = m.outMsgs();
        got.insert(got.end(), out.begin(), out.end());
    };
    // Each block carries its own amount and offset. In the last one the amount is 0: the end at 2
    // takes the later strike (67) and the end at 6 the earlier one (72), both keeping their own
    // offsets.
    block(12, {{0x90, 60, 100, 4}});
    block(7, {{0x90, 60, 90, 9}});
    block(0, {{0x80, 60, 0, 2}, {0x90, 60, 0, 6}});
    EXPECT_EQ(got, (std::vector<Msg>{{0x90, 72, 100, 4}, {0x90, 67, 90, 9}, {0x80, 67, 0, 2}, {0x90, 72, 0, 6}}));
}

// The same note on two channels is two notes: each end goes where its own start went.
TEST(NoteTransposerTest, EachChannelKeepsItsOwnNotes) {
    // The amount is set before the block runs and holds for all of its messages.
    struct Step {
        double semitones;
        std::vector<Msg> in;
    };
    struct Case {
        const char* what;
        bool wrap;
        std::vector<Step> steps;
        std::vector<Msg> want;
    };
    // In the second case 120 + 12 = 132 is dropped on the first channel, then 120 passes unmoved
    // on the second. The first channel's end must stay silent, although the current amount of 0
    // would let it through as 120.
    const std::vector<Case> cases = {
        {"moved notes", true,
         {{12, {{0x90, 60, 100}}}, {7, {{0x91, 60, 100}, {0x81, 60, 0}, {0x80, 60, 0}}}},
         {{0x90, 72, 100}, {0x91, 67, 100}, {0x81, 67, 0}, {0x80, 72, 0}}},
        {"a dropped note beside a sent one", false,
         {{12, {{0x90, 120, 100}}}, {0, {{0x91, 120, 100}, {0x81, 120, 0}, {0x80, 120, 0}}}},
         {{0x91, 120, 100}, {0x81, 120, 0}}},
    };
    for (const Case& c : cases) {
        MIDIDriven<T> m;
        m.set(T::NoteWrapId, c.wrap ? 1.0 : 0.0);
        std::vector<Msg> got;
        for (const Step& step : c.steps) {
            m.set(T::NoteTransposeId, step.semitones);
            m.run(step.in);
            const auto out = m.outMsgs();
            got.insert(got.end(), out.begin(), out.end());
        }
        EXPECT_EQ(got, c.want) << c.what;
    }
}

// Notes of one number told apart by their cents, NaN among them: each end,
// after the amount changed, goes where its own start went.
TEST(NoteTransposerTest, EndsOfNotesWithNaNCentsFollowTheirStarts) {
    // NaN is unequal to itself, so a search for the start by plain == on cents would never find
    // it, and the end would go to 60 + 7 = 67 instead of 72.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> starts, ends;  // cents of the note-ons of note 60, then of the note ends
    };
    const std::vector<Case> cases = {
        {"NaN alone", {nan}, {nan}},
        {"NaN between others, ended in reverse", {0.0f, nan, 10.0f}, {10.0f, nan, 0.0f}},
        {"NaN first, ended first", {nan, -20.0f, 5.0f}, {nan, 5.0f, -20.0f}},
    };
    for (const Case& c : cases) {
        MIDIDriven<T> m;
        m.set(T::NoteTransposeId, 12);
        std::vector<Note> ons, ends;
        for (float x : c.starts)
            ons.push_back({{0x90, 60, 100}, x});
        for (float x : c.ends)
            ends.push_back({{0x80, 60, 0}, x});
        m.run(notes(ons));
        m.set(T::NoteTransposeId, 7);
        m.run(notes(ends));
        ASSERT_EQ(m.out().size(), ends.size()) << c.what;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_EQ(test::msgs(m.out())[i], (Msg{0x80, 72, 0})) << c.what << " #" << i;
            // Compares NaN with NaN by isnan, because EXPECT_EQ on the values would fail for a
            // correct result.
            EXPECT_EQ(std::isnan(m.out()[i].cents), std::isnan(ends[i].cents)) << c.what << " #" << i;
        }
    }
}

// Cents beyond 50 either way carry into the next note: 30 + 30 = 60 becomes note 61 at -40, and
// -30 - 30 = -60 becomes note 59 at +40. The last end matches the first start by note and cents
// (60 at 30), so it goes to 61 at -40; the current detune would have given 60 at 0.
TEST(NoteTransposerTest, DetuneCarriesAcrossNotes) {
    MIDIDriven<T> m;
    m.set(T::NoteDetuneId, 30);
    m.run(notes({{{0x90, 60, 100}, 30.0f}}));
    expectNotes(m.out(), {{{0x90, 61, 100}, -40.0f}}, "+60 cents");
    m.set(T::NoteDetuneId, -30);
    m.run(notes({{{0x90, 60, 100}, -30.0f}, {{0x80, 60, 0}, 30.0f}}));
    expectNotes(m.out(), {{{0x90, 59, 100}, 40.0f}, {{0x80, 61, 0}, -40.0f}}, "-60 cents, then the stored end");
}

TEST(NoteTransposerTest, FullMemoryMovesEndsByTheCurrentAmounts) {
    MIDIDriven<T> m;
    m.set(T::NoteTransposeId, 1);
    std::vector<MIDIEvent> ons;
    // The <= makes one start more than the memory holds. Each has its own cents, so the ends sent
    // later can name exactly one of them.
    for (std::size_t k = 0; k <= TransposedNotes::kCapacity; ++k) {
        ons.push_back(test::midiEvent(0x90, 10, 100));
        ons.back().cents = static_cast<float>(k) * 0.01f;
    }
    m.run(ons);
    EXPECT_EQ(m.out().size(), ons.size());
    m.set(T::NoteTransposeId, 2);
    MIDIEvent last = ons.back();
    last.status = 0x80;
    MIDIEvent first = ons.front();
    first.status = 0x80;
    // The last start found no room, so its end moves by the current amount, 10 + 2 = 12. The first
    // is remembered, 10 + 1 = 11. Both carry 100 because the ends are copies of the starts with
    // another status.
    m.run(std::vector<MIDIEvent>{last, first});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x80, 12, 100}, {0x80, 11, 100}}));
}

TEST(NoteTransposerTest, AudioAmountsAreReadAtTheOffsetAndLimitedAsReals) {
    MIDIDriven<BasicMIDINoteTranspose> m;
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Detune transpose in cents [-50.0, 50.0]");
    // Only the last sample differs, which shows where each note reads: 70 at offset 63 gets -2.9,
    // cut toward zero to -2, and so does 80 at offset 9999, which keeps that offset in the output.
    std::vector<double> semis(64, 2.9);
    semis[63] = -2.9;
    m.setAudio(BasicMIDINoteTranspose::SemitonesIn, semis);
    m.setAudio(BasicMIDINoteTranspose::DetuneIn, 80.0);
    m.run(notes({{{0x90, 60, 100, 0}, 0.0f}, {{0x90, 70, 100, 63}, 0.0f}, {{0x90, 80, 100, 9999}, 0.0f}}));
    expectNotes(m.out(), {{{0x90, 62, 100, 0}, 50.0f}, {{0x90, 68, 100, 63}, 50.0f}, {{0x90, 78, 100, 9999}, 50.0f}},
                "2.9 -> 2, -2.9 -> -2, 80 cents -> 50, an offset beyond the block reads its last sample");
    m.setAudio(BasicMIDINoteTranspose::SemitonesIn, std::numeric_limits<double>::quiet_NaN());
    m.setAudio(BasicMIDINoteTranspose::DetuneIn, std::numeric_limits<double>::quiet_NaN());
    // A double this large does not fit an integer, and converting it would be undefined, so the
    // limit has to be applied before the conversion.
    m.setAudio(BasicMIDINoteTranspose::VelocityIn, 1e300);
    m.run(notes({{{0x90, 30, 100, -5}, 0.0f}}));
    expectNotes(m.out(), {{{0x90, 30, 127, -5}, 0.0f}}, "not a number reads 0, huge velocity shifts clamp");
}

TEST(NoteTransposerTest, NoAllocationAfterTheFirstBlock) {
    MIDIDriven<T> m;
    m.set(T::NoteTransposeId, 3);
    m.input() = test::midiEvents({{0x90, 60, 100}, {0x90, 64, 100}, {0x80, 60, 0}, {0x80, 64, 0}, {0xB0, 1, 1}});
    // The first run may allocate and is left out of the count. Every start in the held input is
    // ended in the same block, so the repeats do not fill the note memory.
    m.runHeld();
    test::AllocationCounter counter;
    for (int k = 0; k < 4; ++k)
        m.runHeld();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace note_transposer_test
} // namespace kestro
