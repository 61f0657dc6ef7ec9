/*
 * These tests drive the MIDI matrices of 8 and 16 ports, in which each input and output pair has
 * an on/off parameter that routes events. Each test sets routes and options, runs a block through
 * the Driven helper and reads the messages on an output. The matrix remembers notes and pedals
 * that passed a route, so results depend on earlier blocks, and a closed route is acted on in the
 * next block run. The last test checks that an overfull output neither allocates nor leaves a
 * sounding note without its note-off.
 */
#include "modules/routing/MIDIMatrix.h"
#include "modules/routing/MIDIMatrix2.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kestro {
namespace midi_matrix_test {

using test::Msg;

// A matrix driven block by block with events on any input.
template <class M>
class Driven : public test::MIDIDriven<M> {
public:
    using test::MIDIDriven<M>::MIDIDriven;
    // Inputs not listed are emptied, so an empty list runs a silent block and nothing is left over
    // from the block before. The list must not be longer than the number of MIDI inputs, as the
    // index is not checked.
    void block(std::vector<std::vector<Msg>> inputs) {
        for (std::uint32_t k = 0; k < this->midiInCount; ++k)
            this->midiIn[k].clear();
        for (std::size_t k = 0; k < inputs.size(); ++k)
            this->midiIn[k] = test::midiEvents(inputs[k]);
        this->runHeld();
    }
    // The same from events made beforehand: nothing allocated here.
    void block(const std::vector<MIDIEvent>& first, const std::vector<MIDIEvent>& second) {
        for (std::uint32_t k = 0; k < this->midiInCount; ++k)
            this->midiIn[k].clear();
        // Assigning reuses the capacity a list already has, which is what lets a caller count
        // allocations around this call. The matrix needs at least two inputs.
        this->midiIn[0].assign(first.begin(), first.end());
        this->midiIn[1].assign(second.begin(), second.end());
        this->runHeld();
    }
};

TEST(MIDIMatrixTest, TypesAndParameters) {
    Driven<MIDIMatrix> m8;
    Driven<MIDIMatrix2> m16(16);
    EXPECT_EQ(m8.getTypeId(), "com.kestro.MIDIMatrix");
    EXPECT_EQ(m16.getTypeId(), "com.kestro.MIDIMatrix2_16");
    EXPECT_EQ(m16.getTypeName(), "MIDI Matrix");
    // The options follow the routes: 8 x 8 routes take ids 0 to 63, so the first option is 64; 16
    // x 16 routes put it at 256.
    EXPECT_EQ(m8.getParameter(64)->getName(), "Close MIDI Notes");
    EXPECT_EQ(m8.getParameter(65)->getName(), "Close Sustain Pedal");
    EXPECT_EQ(m16.getParameter(256)->getName(), "Close MIDI Notes");
    EXPECT_EQ(m8.getChannels(DirectionInput)[0].name, "MIDI Input Port 1");
    EXPECT_EQ(m8.getChannels(DirectionOutput).size(), 8u);
}

TEST(MIDIMatrixTest, RoutesCopyEventsGroupedByInput) {
    Driven<MIDIMatrix> m;
    // A route's id is input * size + output, counted from 0. These are ids 2, 10 and 13: both
    // inputs go to output 2, and the second also to output 5.
    m.set(0 * 8 + 2, 1);
    m.set(1 * 8 + 2, 1);
    m.set(1 * 8 + 5, 1);
    m.block({{{0x90, 60, 100, 9}}, {{0x91, 61, 100, 2}, {0xB1, 7, 3, 4}}});
    // The first input's event stays in front although its offset 9 is later than 2 and 4: the
    // output is grouped by input, not sorted by time.
    EXPECT_EQ(m.outMsgs(2), (std::vector<Msg>{{0x90, 60, 100, 9}, {0x91, 61, 100, 2}, {0xB1, 7, 3, 4}}));
    EXPECT_EQ(m.outMsgs(5), (std::vector<Msg>{{0x91, 61, 100, 2}, {0xB1, 7, 3, 4}}));
    EXPECT_TRUE(m.out(0).empty());
}

// Closing a route ends what passed it, per the options.
TEST(MIDIMatrixTest, ClosingARoute) {
    struct Case {
        const char* what;
        bool notes;
        bool sustain;
        std::vector<Msg> before;
        std::vector<Msg> closing;
    };
    // A held note is closed by a note-on of velocity 0 on its own channel. A pedal counts as down
    // at 100 or 127 and as up at 63. In the last row the closing order is notes by channel, then
    // pedals, whatever order they arrived in, and closing messages have offset 0.
    const std::vector<Case> cases = {
        {"options off", false, false, {{0x90, 60, 100, 0}, {0xB0, 64, 127, 0}}, {}},
        {"notes", true, false, {{0x90, 60, 100, 3}}, {{0x90, 60, 0, 0}}},
        {"same note twice is one", true, false, {{0x90, 60, 100, 3}, {0x90, 60, 90, 5}}, {{0x90, 60, 0, 0}}},
        {"pedal on channel 2", false, true, {{0xB1, 64, 127, 0}}, {{0xB1, 64, 0, 0}}},
        {"pedal released at 63", false, true, {{0xB1, 64, 127, 0}, {0xB1, 64, 63, 1}}, {}},
        {"notes before pedals", true, true, {{0xB0, 64, 100, 0}, {0x92, 70, 1, 1}, {0x90, 40, 1, 2}},
         {{0x90, 40, 0, 0}, {0x92, 70, 0, 0}, {0xB0, 64, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driven<MIDIMatrix> m;
        m.set(64, c.notes);
        m.set(65, c.sustain);
        m.set(3, 1);  // input 1 -> output 4
        m.block({c.before});
        m.set(3, 0);
        // This note-off arrives when the route is already closed, so it must not show up beside
        // the closing messages.
        m.block({{{0x80, 60, 0, 1}}});
        EXPECT_EQ(m.outMsgs(3), c.closing);
        // One more block shows that the closing messages are sent only once.
        m.block({});
        EXPECT_TRUE(m.out(3).empty());
    }
}

TEST(MIDIMatrixTest, OptionsAndQuickToggles) {
    // Closed and reopened between blocks: nothing sent.
    Driven<MIDIMatrix> m;
    m.set(64, 1);
    m.set(0, 1);
    m.block({{{0x90, 60, 100, 0}}});
    m.set(0, 0);
    m.set(0, 1);
    m.block({});
    EXPECT_TRUE(m.out(0).empty());
    // Switching the option off forgets held notes.
    m.set(64, 0);
    // Unlike the quick toggle above, a block runs while the option is off. Note 60 never got a
    // note-off, so the silence after the route closes shows that it was forgotten.
    m.block({});
    m.set(64, 1);
    m.set(0, 0);
    m.block({});
    EXPECT_TRUE(m.out(0).empty());
    // The cents deviation travels with the closing note.
    m.set(0, 1);
    // Msg has no cents in the lists used here, so the event is made by hand.
    MIDIEvent on = test::midiEvent(0x90, 61, 100, 4);
    on.cents = 25.0f;
    m.input() = {on};
    m.runHeld();
    m.set(0, 0);
    m.block({});
    ASSERT_EQ(m.out(0).size(), 1u);
    EXPECT_EQ(m.out(0)[0].cents, 25.0f);
    EXPECT_EQ(m.out(0)[0].data2, 0);
}

// Two inputs into one output share its room of 2048 events: 1024 note-ons
// and 500 controllers on each (3048 in all) leave within that room without
// allocating, and every note-on that went out gets its note-off there in
// the next block.
TEST(MIDIMatrixTest, SeveralInputsIntoOneOutputKeepItsRoom) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    {
        Driven<MIDIMatrix2> m(16);
        m.set(0 * 16 + 0, 1);
        m.set(1 * 16 + 0, 1);
        std::vector<Msg> ons[2], offs[2];
        for (std::uint32_t in = 0; in < 2; ++in) {
            for (std::uint32_t k = 0; k < 1024; ++k) {
                const auto status = static_cast<std::uint8_t>(k % 16);
                // Input 0 plays notes 0 to 63 and input 1 notes 64 to 127, each on 16 channels, so
                // no channel and note pair occurs twice. For example, in = 1 and k = 1023 give
                // channel 15, note 127.
                const auto note = static_cast<std::uint8_t>(in * 64 + k / 16);
                ons[in].push_back({static_cast<std::uint8_t>(0x90 | status), note, 100, static_cast<std::int32_t>(k % 64)});
                offs[in].push_back({static_cast<std::uint8_t>(0x80 | status), note, 0, 0});
            }
            for (std::uint8_t k = 0; k < 250; ++k)
                for (std::uint8_t c : {std::uint8_t{1}, std::uint8_t{7}})
                    ons[in].push_back({0xB0, c, static_cast<std::uint8_t>(k % 128), 63});
        }
        // The events are converted before counting starts, as building these lists allocates.
        const std::vector<MIDIEvent> first = test::midiEvents(ons[0]), second = test::midiEvents(ons[1]);
        test::AllocationCounter counter;
        m.block(first, second);
        EXPECT_EQ(counter.count(), 0u);
        const auto sent = m.outMsgs(0);
        ASSERT_LE(sent.size(), 2048u);
        std::vector<std::pair<std::uint8_t, std::uint8_t>> started;
        for (const Msg& e : sent)
            if ((e.status & 0xF0) == 0x90)
                started.emplace_back(e.status & 0x0F, e.data1);
        // Without this check an output with no note-ons would pass the loop below untested.
        EXPECT_GT(started.size(), 0u);
        // Note-offs go in for all 2048 notes, which is exactly the output's room. Only the notes
        // that got out are checked, since some of the 3048 events could not fit.
        m.block({offs[0], offs[1]});
        const auto ended = m.outMsgs(0);
        for (const auto& [channel, note] : started)
            ASSERT_TRUE(std::any_of(ended.begin(), ended.end(), [&](const Msg& e) {
                return e.status == (0x80 | channel) && e.data1 == note;
            })) << int(channel) << " " << int(note);
    }
}

} // namespace midi_matrix_test
} // namespace kestro
