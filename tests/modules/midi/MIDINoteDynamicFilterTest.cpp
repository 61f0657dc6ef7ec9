/*
 * Tests a filter that plays one chosen note on its first output and the remaining notes on its
 * second. When the choice moves, the old note ends on the selected output and, if still held,
 * starts on the other, while the new one goes the opposite way. Tables of blocks check both
 * outputs together, because a note missing on one side could otherwise sound on unnoticed. Further
 * tests cover notes with NaN cents and more notes than the filter can hold.
 */
#include "modules/midi/MIDINoteDynamicFilter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <limits>

namespace kestro {
namespace midi_note_dynamic_filter_test {

using test::MIDIDriven;
using test::Msg;
using D = MIDINoteDynamicFilter;

Msg on(std::uint8_t note, std::int32_t offset = 0, std::uint8_t velocity = 100, std::uint8_t channel = 0) {
    return {static_cast<std::uint8_t>(0x90 | channel), note, velocity, offset};
}
// The status 0x80 matters in the expected lists: a note-off that is passed to the other output
// keeps it, while an end the filter makes is a note-on with velocity 0.
Msg off(std::uint8_t note, std::int32_t offset = 0, std::uint8_t channel = 0) {
    return {static_cast<std::uint8_t>(0x80 | channel), note, 0, offset};
}
// A note leaving an output: its note-on with velocity 0.
Msg ends(std::uint8_t note, std::int32_t offset, std::uint8_t velocity0Channel = 0) {
    return {static_cast<std::uint8_t>(0x90 | velocity0Channel), note, 0, offset};
}

struct Step {
    std::vector<Msg> in;
    std::vector<Msg> selected;
    std::vector<Msg> others;
    double mode = -1;  // set before the block when not -1
};

// One module serves the whole list, so the notes held after a block are the starting point of the
// next.
void runSteps(const char* what, const std::vector<Step>& steps) {
    MIDIDriven<D> m;
    int k = 0;
    for (const Step& s : steps) {
        // The mode is set before the block runs, so the ends and starts it causes are expected at
        // offset 0, ahead of the block's own events.
        if (s.mode >= 0)
            m.set(D::ModeId, s.mode);
        m.run(s.in);
        EXPECT_EQ(m.outMsgs(D::SelectedOut), s.selected) << what << " block " << k;
        EXPECT_EQ(m.outMsgs(D::OthersOut), s.others) << what << " block " << k;
        ++k;
    }
}

TEST(MIDINoteDynamicFilterTest, TheBestHeldNotePlaysOnFilteredNote) {
    // Releasing 60 at offset 5 makes 64 the lowest: 60 ends and 64 starts on the selected output,
    // and 64 ends on the other one, all at 5. The last release then does the same for 67.
    runSteps("lowest of a chord", {
        {{on(60), on(64, 1), on(67, 2)}, {on(60)}, {on(64, 1), on(67, 2)}},
        {{off(60, 5)}, {ends(60, 5), on(64, 5)}, {ends(64, 5)}},
        {{off(64, 6)}, {ends(64, 6), on(67, 6)}, {ends(67, 6)}},
    });
    runSteps("a lower note takes over", {
        {{on(64)}, {on(64)}, {}},
        {{on(60, 8)}, {ends(64, 8), on(60, 8)}, {on(64, 8)}},
        {{off(64, 9)}, {}, {off(64, 9)}},
    });
    // A note has to be strictly better to be chosen. In the default mode a first note 127 appears
    // on neither output, and a repeat of the current key is dropped instead of going to the
    // others. The note-off on channel 3 still ends note 60, on the channel where it started.
    runSteps("equal keys and start values are dropped", {
        {{on(127)}, {}, {}},
        {{on(60), on(60, 1)}, {on(60)}, {}},
        {{off(60, 2, 3)}, {ends(60, 2)}, {}},
        {{on(0, 0, 100), on(0, 1, 100)}, {on(0)}, {}},
    });
    runSteps("non-notes produce nothing", {
        {{{0xB0, 1, 1}, {0xE0, 0, 64}, {0xC0, 1, 0}, {0xF8, 0, 0}}, {}, {}},
    });
    // Mode 3 goes by velocity: 90 beats 50, so 61 takes over at offset 1 and 60 restarts among the
    // others with its own velocity 50.
    runSteps("loudest and quietest", {
        {{on(60, 0, 50), on(61, 1, 90)}, {on(60, 0, 50), ends(60, 1), on(61, 1, 90)}, {on(60, 1, 50)}, 3},
        {{on(62, 2, 127)}, {ends(61, 2, 0), on(62, 2, 127)}, {on(61, 2, 90)}},
    });
}

TEST(MIDINoteDynamicFilterTest, ModeChangesReselectAtOffsetZero) {
    runSteps("lowest to highest", {
        {{on(60), on(64), on(67)}, {on(60)}, {on(64), on(67)}},
        {{}, {ends(60, 0), on(67, 0)}, {ends(67, 0), on(60, 0)}, 1},
        {{off(64, 3), off(60, 4)}, {}, {off(64, 3), off(60, 4)}},
    });
    runSteps("only the current note held", {
        {{on(60)}, {on(60)}, {}},
        {{}, {ends(60, 0)}, {}, 1},
    });
    // At a reselection the choice is made among the other held notes, without the current one. So
    // 60 gives way to 64 although it is still the lowest, and above, where nothing else is held,
    // 60 simply ends.
    runSteps("same mode reported again still reselects", {
        {{on(60), on(64), on(67)}, {on(60)}, {on(64), on(67)}},
        {{}, {ends(60, 0), on(64, 0)}, {ends(64, 0), on(60, 0)}, 0},
    });
    // The two held notes 64 are counted separately: one note-off removes one, and the other can
    // still be chosen when 60 is released.
    runSteps("identical held notes leave one per note-off, later first", {
        {{on(60), on(64, 1), on(64, 2)}, {on(60)}, {on(64, 1), on(64, 2)}},
        {{off(64, 3)}, {}, {off(64, 3)}},
        {{off(60, 4)}, {ends(60, 4), on(64, 4)}, {ends(64, 4)}},
    });
}

// Note 61 on channels 1 and 2 (two keyboards merged): the note-off of the
// held one ends that one, not the current one of the other channel, which
// would have ended early and brought the released note back to stay.
TEST(MIDINoteDynamicFilterTest, ANoteOffOfAHeldNoteOfItsOwnChannelEndsThatNote) {
    // The final note 70 checks that nothing is left behind: a forgotten 61 would be lower and
    // would keep it from being selected.
    runSteps("same number on two channels", {
        {{on(58), on(61, 1, 113, 1), on(61, 2, 85, 0)}, {on(58)}, {on(61, 1, 113, 1), on(61, 2, 85, 0)}},
        {{off(58, 5)}, {ends(58, 5), on(61, 5, 113, 1)}, {ends(61, 5, 1)}},
        {{off(61, 3, 0)}, {}, {off(61, 3, 0)}},
        {{off(61, 4, 1)}, {ends(61, 4, 1)}, {}},
        {{on(70)}, {on(70)}, {}},
    });
    runSteps("another channel without a held note still ends the current one", {
        {{on(58), on(61, 1, 113, 1)}, {on(58)}, {on(61, 1, 113, 1)}},
        {{off(58, 5)}, {ends(58, 5), on(61, 5, 113, 1)}, {ends(61, 5, 1)}},
        {{off(61, 3, 4)}, {ends(61, 3, 1)}, {}},
    });
}

// Notes whose cents are NaN are found again at their note-off, as the
// current note and as a held one: none stays on either output.
TEST(MIDINoteDynamicFilterTest, NotesWithNaNCentsEndAtTheirNoteOffs) {
    // NaN is not equal even to itself, so a plain comparison of cents would not find the note
    // again. The note-offs get NaN too, so both sides of the comparison have it.
    const auto nan = [](std::vector<Msg> in) {
        std::vector<MIDIEvent> events = test::midiEvents(in);
        for (MIDIEvent& e : events)
            e.cents = std::numeric_limits<float>::quiet_NaN();
        return events;
    };
    MIDIDriven<D> m;
    m.run(nan({on(60), on(64, 1)}));
    EXPECT_EQ(m.outMsgs(D::SelectedOut), (std::vector<Msg>{on(60)}));
    EXPECT_EQ(m.outMsgs(D::OthersOut), (std::vector<Msg>{on(64, 1)}));
    m.run(nan({off(64, 2)}));
    EXPECT_EQ(m.outMsgs(D::SelectedOut), (std::vector<Msg>{}));
    EXPECT_EQ(m.outMsgs(D::OthersOut), (std::vector<Msg>{off(64, 2)}));
    m.run(nan({off(60, 3)}));
    EXPECT_EQ(m.outMsgs(D::SelectedOut), (std::vector<Msg>{ends(60, 3)}));
    EXPECT_EQ(m.outMsgs(D::OthersOut), (std::vector<Msg>{}));
}

TEST(MIDINoteDynamicFilterTest, NotesBeyondTheBoundPlayButAreNotHeldAndNothingAllocates) {
    MIDIDriven<D> m;
    std::vector<MIDIEvent> block;
    // Note 0 is current; every other note is held until the bound.
    for (std::size_t k = 0; k < D::kHeldBound + 5; ++k)
        block.push_back(test::midiEvent(static_cast<std::uint8_t>(0x90 | (k % 16)), static_cast<std::uint8_t>(k == 0 ? 0 : 1 + k % 126), 100, 0));
    // Room is made in advance, so that growing these vectors does not add to the count of the
    // filter's own allocations.
    m.input().reserve(block.size() * 2);
    m.out(0).reserve(block.size() * 2);
    m.out(1).reserve(block.size() * 2);
    // Note 0 goes in alone and uncounted; the counted block then consists only of notes that lose
    // to it.
    m.input().assign(block.begin(), block.begin() + 1);
    m.runHeld();
    m.input().assign(block.begin() + 1, block.end());
    const bool counting = test::AllocationCounter::available();
    test::AllocationCounter counter;
    m.runHeld();
    if (counting)
        EXPECT_EQ(counter.count(), 0u);
    // All but note 0 come out here, the four past the bound included: the bound limits what is
    // remembered, not what is played.
    EXPECT_EQ(m.out(1).size(), D::kHeldBound + 4);
    // Releasing note 0 moves over the lowest held note, a note no later
    // than the bound.
    m.run(std::vector<Msg>{off(0, 1)});
    // The two events are the end of note 0 and the start of its successor, which is why the note
    // is read from the second.
    ASSERT_EQ(m.out(0).size(), 2u);
    EXPECT_EQ(m.out(0)[1].data1, 1);
}

} // namespace midi_note_dynamic_filter_test
} // namespace kestro
