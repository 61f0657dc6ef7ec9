/*
 * Sends MIDI through the switcher modules and checks that one output at a time receives the
 * stream, and what the old output is sent when the selection moves. A program change, the output
 * parameter and the per-output mode parameters are each used to move it. Tests fill the inputs,
 * run a block and compare single outputs message by message. Selection and held notes carry over
 * from block to block within a test, so the order of the set and block calls is part of each
 * check.
 */
#include "modules/routing/MIDISwitcher.h"
#include "modules/routing/MIDISwitcher2.h"

#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro {
namespace midi_switcher_test {

using test::Msg;

template <class M>
class Driven : public test::MIDIDriven<M> {
public:
    using test::MIDIDriven<M>::MIDIDriven;
    // Replaces the inputs on every call, so leaving out the control events clears those of the
    // block before. The one-input form must not reach midiIn[1], hence the count check.
    void block(std::vector<Msg> stream, std::vector<Msg> control = {}) {
        this->midiIn[0] = test::midiEvents(stream);
        if (this->midiInCount > 1)
            this->midiIn[1] = test::midiEvents(control);
        this->runHeld();
    }
    // For the two-input form. Fill it and input() by hand, then call runHeld, when events need a
    // port byte or cents that Msg does not carry.
    std::vector<MIDIEvent>& controlInput() { return this->midiIn[1]; }
};

// Parameter 0 selects the output, so the mode of output k is parameter k + 1: modeOf(m, 8) reads
// parameter 9. The receiving output reads 0, and -1 shows that getValue wrote nothing.
double modeOf(Vorbel& m, std::int32_t output) {
    double v = -1;
    m.getParameter(output + 1)->getValue(v);
    return v;
}

TEST(MIDISwitcherTest, TypesPortsAndParameters) {
    Driven<MIDISwitcher> one;
    Driven<MIDISwitcher2> two(16);
    Driven<MIDISwitcher2> wide(128);
    EXPECT_EQ(one.getTypeId(), "com.kestro.MIDISwitcher");
    EXPECT_EQ(one.getTypeName(), "MIDI Switcher");
    EXPECT_EQ(one.getParameter(17)->getName(), "Close Notes on Output Change");
    EXPECT_EQ(one.getParameter(18)->getName(), "Close Sustain Pedal on Output Change");
    EXPECT_EQ(two.getTypeId(), "com.kestro.MIDISwitcher2");
    EXPECT_EQ(wide.getTypeId(), "com.kestro.MIDISwitcher2_128");
    EXPECT_EQ(wide.getTypeName(), "MIDI Switcher 2 ports");
    EXPECT_EQ(two.getChannels(DirectionInput)[0].name, "MIDI to send to output");
    EXPECT_EQ(two.getChannels(DirectionInput)[1].name, "MIDI to control switcher");
    // The closing options follow the mode parameters, at 1 + 128 = 129. Keep track sits between
    // the two, so the pedal option comes one index later than in the one-input form.
    EXPECT_EQ(wide.getParameter(129)->getName(), "Close Notes on Output Change");
    EXPECT_EQ(wide.getParameter(130)->getName(), "Keep Track of Notes by Output, No Automatic Closing");
    EXPECT_EQ(wide.getParameter(131)->getName(), "Close Sustain Pedal on Output Change");
    EXPECT_EQ(modeOf(wide, 0), 0.0);
    EXPECT_EQ(modeOf(wide, 127), 1.0);
}

TEST(MIDISwitcherTest, ProgramChangesInTheStream) {
    Driven<MIDISwitcher> m;
    m.block({{0x90, 60, 100, 10}, {0x90, 64, 100, 11}, {0x90, 67, 100, 12}});
    // Program numbers wrap at the output count: 17 on 16 outputs selects output 1.
    m.block({{0x90, 70, 1, 50}, {0xC0, 17, 0, 100}, {0x90, 72, 1, 120}});
    // Messages are compared in the order sent, not by offset: the two controllers carry 0 behind a
    // note at 50. Each held note, from this block or the last, then ends with a Note On of
    // velocity 0.
    EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0x90, 70, 1, 50},
                                                {0xB0, 123, 0, 0},
                                                {0xB0, 120, 0, 0},
                                                {0x90, 60, 0, 100},
                                                {0x90, 64, 0, 100},
                                                {0x90, 67, 0, 100},
                                                {0x90, 70, 0, 100}}));
    EXPECT_EQ(m.outMsgs(1), (std::vector<Msg>{{0x90, 72, 1, 120}}));
    EXPECT_EQ(modeOf(m, 1), 0.0);
    EXPECT_EQ(modeOf(m, 0), 1.0);
}

TEST(MIDISwitcherTest, SwitchesByParameterCloseAtTheNextBlock) {
    Driven<MIDISwitcher> m;
    m.set(18, 1);
    m.block({{0x90, 60, 100, 0}, {0xB1, 64, 127, 1}});
    m.set(0, 2);
    EXPECT_EQ(modeOf(m, 2), 0.0);
    m.block({{0x90, 61, 100, 3}});
    // A parameter change has no offset of its own, so the closing messages come at offset 0. The
    // pedal is released on the channel that pressed it, here 0xB1.
    EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0x90, 60, 0, 0}, {0xB1, 64, 0, 0}}));
    EXPECT_EQ(m.outMsgs(2), (std::vector<Msg>{{0x90, 61, 100, 3}}));
    // A mode parameter set to Processing switches; Bypass does nothing.
    m.set(5, 2);
    m.block({});
    EXPECT_TRUE(m.out(4).empty());
    m.set(5, 0);
    // The Note On for 61 went to output 2, but without keep track its Note Off follows the current
    // selection to output 4.
    m.block({{0x80, 61, 0, 0}});
    EXPECT_EQ(m.outMsgs(4), (std::vector<Msg>{{0x80, 61, 0, 0}}));
    // Out of range from a layout: held to the last output.
    m.set(0, 40);
    m.block({{0x90, 1, 1, 0}});
    EXPECT_EQ(m.outMsgs(15), (std::vector<Msg>{{0x90, 1, 1, 0}}));
}

// Only the control input switches; host MIDI whatever its port byte passes.
TEST(MIDISwitcherTest, ControlInputSwitchesTheTwoPortForm) {
    Driven<MIDISwitcher2> m(32);
    MIDIEvent fromPort2 = test::midiEvent(0xC0, 5, 0, 1);
    fromPort2.port = 2;
    m.input() = {fromPort2, test::midiEvent(0x90, 60, 100, 7)};
    // Program 40 on 32 outputs selects output 8. The switch shares offset 7 with the stream's
    // note, which still goes to the old output and is closed there; the control input's own note
    // reaches no output.
    m.controlInput() = test::midiEvents({{0xC0, 40, 0, 7}, {0x90, 1, 1, 2}});
    m.runHeld();
    ASSERT_EQ(m.out(0).size(), 5u);
    EXPECT_EQ(m.out(0)[0].status, 0xC0);
    EXPECT_EQ(m.out(0)[0].port, 2);
    EXPECT_EQ(m.outMsgs(0)[1], (Msg{0x90, 60, 100, 7}));
    EXPECT_EQ(m.outMsgs(0)[2], (Msg{0xB0, 123, 0, 7}));
    EXPECT_EQ(m.outMsgs(0)[3], (Msg{0xB0, 120, 0, 7}));
    EXPECT_EQ(m.outMsgs(0)[4], (Msg{0x90, 60, 0, 7}));
    EXPECT_EQ(modeOf(m, 8), 0.0);
    m.block({{0x90, 62, 1, 0}});
    EXPECT_EQ(m.outMsgs(8), (std::vector<Msg>{{0x90, 62, 1, 0}}));
}

TEST(MIDISwitcherTest, KeepTrackSendsNoteOffsWhereTheirNotesWent) {
    Driven<MIDISwitcher2> m(16);
    m.set(18, 1);  // keep track turns close notes off
    EXPECT_EQ(m.get(17), 0.0);
    m.block({{0x90, 60, 100, 0}});
    m.block({}, {{0xC0, 1, 0, 0}});
    // Note 60 is now held on outputs 0 and 1. Note Offs release the oldest first, so the one at 5
    // goes to output 0 and the one at 9 to output 1.
    m.block({{0x90, 60, 90, 0}, {0x80, 60, 0, 5}, {0x80, 60, 0, 9}});
    EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0x80, 60, 0, 5}}));
    EXPECT_EQ(m.outMsgs(1), (std::vector<Msg>{{0x90, 60, 90, 0}, {0x80, 60, 0, 9}}));
    m.set(17, 1);  // close notes turns keep track off
    EXPECT_EQ(m.get(18), 0.0);
}

// Keep track: notes of any deviation, NaN included, are found again at their
// Note Off, so hundreds of released notes leave no entries behind and a note
// held over a switch still ends where it began.
TEST(MIDISwitcherTest, KeepTrackForgetsReleasedNotesOfEveryDeviation) {
    // NaN does not equal itself, so finding a note by comparing cents with == would never match
    // it.
    for (float cents : {0.0f, -12.5f, std::nanf("")}) {
        SCOPED_TRACE(testing::Message() << "cents " << cents);
        Driven<MIDISwitcher2> m(16);
        m.set(18, 1);
        auto note = [&](std::uint8_t status, std::uint8_t number, std::int32_t offset) {
            MIDIEvent e = test::midiEvent(status, number, status == 0x90 ? 100 : 0, offset);
            e.cents = cents;
            return e;
        };
        for (int k = 0; k < 300; ++k) {
            m.input() = {note(0x90, 60, 0), note(0x80, 60, 1)};
            m.runHeld();
        }
        m.input() = {note(0x90, 61, 0)};
        m.runHeld();
        m.block({}, {{0xC0, 3, 0, 0}});
        m.input() = {note(0x80, 61, 2)};
        m.runHeld();
        EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0x80, 61, 0, 2}}));
        EXPECT_TRUE(m.out(3).empty());
    }
}

} // namespace midi_switcher_test
} // namespace kestro
