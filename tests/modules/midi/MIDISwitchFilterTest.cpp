/*
 * Checks filters that have one on/off switch for each channel, number or kind of message. An event
 * whose switch is on leaves through output 0, and one whose switch is off through output 1. The
 * filters differ in their defaults, in how they treat data bytes above 127 and in where they send
 * messages of another kind, and the case tables record these differences.
 */
#include "modules/midi/MIDIAftertouchFilter.h"
#include "modules/midi/MIDICCFilter.h"
#include "modules/midi/MIDIChannelFilter.h"
#include "modules/midi/MIDIChannelPressureFilter.h"
#include "modules/midi/MIDIMessageFilter.h"
#include "modules/midi/MIDIMiscSysexFilter.h"
#include "modules/midi/MIDINoteFilter.h"
#include "modules/midi/MIDIPCFilter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <functional>
#include <memory>

namespace kestro {
namespace midi_switch_filter_test {

using test::MIDIDriven;
using test::Msg;
using test::runMIDICases;

TEST(MIDISwitchFilterTest, ChannelFilterFollowsTheLowFourBitsOfEveryStatus) {
    // Switches count from 0, so turning off 1 to 15 leaves just the first channel, whose switch is
    // on by default.
    std::vector<std::pair<std::int32_t, double>> onlyChannel1;
    for (int i = 1; i < 16; ++i)
        onlyChannel1.push_back({i, 0});
    // Works on a copy, so the shared list stays as it is for the other rows. The added pair comes
    // after the one that turned the same switch off, and the later setting has to win.
    auto with = [&](std::vector<std::pair<std::int32_t, double>> extra) {
        auto s = onlyChannel1;
        s.insert(s.end(), extra.begin(), extra.end());
        return s;
    };
    // System messages are treated like any other status here: 0xF8 has low bits 8 and follows
    // switch 8, and 0xFE follows switch 14.
    runMIDICases<MIDIChannelFilter>({
        {"empty block", {}, {}, {}, {}},
        {"defaults pass all", {}, {{0x90, 60, 100}, {0x9F, 1, 2}, {0xF8, 0, 0}}, {{0x90, 60, 100}, {0x9F, 1, 2}, {0xF8, 0, 0}}, {}},
        {"only channel 1", onlyChannel1, {{0x90, 60, 100}, {0x91, 60, 100}, {0xF8, 0, 0}, {0xFE, 0, 0}},
         {{0x90, 60, 100}}, {{0x91, 60, 100}, {0xF8, 0, 0}, {0xFE, 0, 0}}},
        {"clock follows channel 9", with({{8, 1}}), {{0xF8, 0, 0}}, {{0xF8, 0, 0}}, {}},
        {"active sensing follows channel 15", with({{14, 1}}), {{0xFE, 0, 0}}, {{0xFE, 0, 0}}, {}},
    });
}

TEST(MIDISwitchFilterTest, KeyedFiltersSortTheirKindAndSendOthersByTheExtraSwitch) {
    // Note switches start off, so a fresh module rejects notes and lets other messages through.
    // Switch 128 governs those others: once on, it sends them to output 1 as well. Velocity plays
    // no part, so note-ons, note-offs and note-ons of velocity 0 stay together.
    runMIDICases<MIDINoteFilter>({
        {"fresh: notes rejected, others filtered", {},
         {{0x90, 60, 100}, {0x80, 60, 0}, {0xB0, 7, 1}, {0xE0, 0, 64}, {0xF8, 0, 0}},
         {{0xB0, 7, 1}, {0xE0, 0, 64}, {0xF8, 0, 0}}, {{0x90, 60, 100}, {0x80, 60, 0}}},
        {"extra switch rejects everything", {{128, 1}}, {{0x90, 60, 100}, {0xB0, 7, 1}}, {},
         {{0x90, 60, 100}, {0xB0, 7, 1}}},
        {"note 60 on: on, off and velocity 0 follow it", {{60, 1}},
         {{0x90, 60, 100}, {0x90, 60, 0}, {0x81, 60, 0}, {0x90, 61, 1}},
         {{0x90, 60, 100}, {0x90, 60, 0}, {0x81, 60, 0}}, {{0x90, 61, 1}}},
    });
    // 130 & 127 is 2, so switch 2 decides, but the event leaves with its byte of 130.
    runMIDICases<MIDICCFilter>({
        {"byte 130 masks to controller 2", {{2, 1}}, {{0xB0, 130, 5}, {0xB0, 3, 5}}, {{0xB0, 130, 5}}, {{0xB0, 3, 5}}},
    });
    runMIDICases<MIDIAftertouchFilter>({
        {"byte 130 masks to note 2", {{2, 1}}, {{0xA0, 130, 5}, {0x90, 2, 5}}, {{0xA0, 130, 5}, {0x90, 2, 5}}, {}},
    });
    // With every switch on, only the program number itself can cause a rejection. Masked to seven
    // bits, 130 would be 2 and would pass, so this filter must not mask as the controller filter
    // does.
    std::vector<std::pair<std::int32_t, double>> allPrograms;
    for (int i = 0; i < 128; ++i)
        allPrograms.push_back({i, 1});
    runMIDICases<MIDIPCFilter>({
        {"program 130 is rejected though every switch is on", allPrograms, {{0xC0, 130, 0}, {0xC0, 5, 0}},
         {{0xC0, 5, 0}}, {{0xC0, 130, 0}}},
    });
    // Unlike the note switches, the switch for value 12 starts on, so the first row passes it
    // without settings. The value 20 is rejected in the same state.
    runMIDICases<MIDIChannelPressureFilter>({
        {"value 12 passes, 20 never", {}, {{0xD0, 12, 0}, {0xD0, 20, 0}, {0xB0, 1, 1}},
         {{0xD0, 12, 0}, {0xB0, 1, 1}}, {{0xD0, 20, 0}}},
        {"switch 12 governs value 12", {{12, 0}}, {{0xD0, 12, 0}, {0xD3, 11, 0}}, {{0xD3, 11, 0}}, {{0xD0, 12, 0}}},
    });
}

TEST(MIDISwitchFilterTest, MessageFiltersSortByKind) {
    // 0x40 is below 0x80 and appears in neither expected list: it is dropped, not rejected. In the
    // second row the note-on switch is off, yet velocity 128 passes, because its low seven bits
    // are 0 and it counts as a note-off.
    runMIDICases<MIDIMessageFilter>({
        {"all on: everything from 0x80 passes, data bytes dropped", {},
         {{0x90, 1, 1}, {0x80, 1, 1}, {0xA0, 1, 1}, {0xB0, 1, 1}, {0xC0, 1, 0}, {0xD0, 1, 0}, {0xE0, 1, 1}, {0xF8, 0, 0}, {0x40, 1, 1}},
         {{0x90, 1, 1}, {0x80, 1, 1}, {0xA0, 1, 1}, {0xB0, 1, 1}, {0xC0, 1, 0}, {0xD0, 1, 0}, {0xE0, 1, 1}, {0xF8, 0, 0}}, {}},
        {"velocity 0 is a note-off", {{0, 0}}, {{0x90, 60, 0}, {0x90, 60, 1}, {0x90, 60, 128}}, {{0x90, 60, 0}, {0x90, 60, 128}},
         {{0x90, 60, 1}}},
        {"each switch governs its kind", {{2, 0}, {6, 0}, {7, 0}}, {{0xA3, 1, 1}, {0xE0, 0, 64}, {0xFF, 0, 0}, {0xB0, 1, 1}},
         {{0xB0, 1, 1}}, {{0xA3, 1, 1}, {0xE0, 0, 64}, {0xFF, 0, 0}}},
    });
    // In contrast to the filter above, a status below 0x80 goes to the rejected output and is not
    // dropped. Turning off switch 4 stops 0xF8 and leaves 0xFA alone.
    runMIDICases<MIDIMiscSysexFilter>({
        {"channel messages, F0 and F7 always rejected", {},
         {{0x90, 1, 1}, {0xF0, 0, 0}, {0xF7, 0, 0}, {0x10, 0, 0}, {0xF8, 0, 0}, {0xFD, 0, 0}},
         {{0xF8, 0, 0}, {0xFD, 0, 0}}, {{0x90, 1, 1}, {0xF0, 0, 0}, {0xF7, 0, 0}, {0x10, 0, 0}}},
        {"clock switch off", {{4, 0}}, {{0xF8, 0, 0}, {0xFA, 0, 0}}, {{0xFA, 0, 0}}, {{0xF8, 0, 0}}},
    });
}

// Labels are tied to switch ids, and the numbering differs: switch 12 is called Channel Pressure
// 13 and switch 15 Channel 16, while notes, controllers and programs show the id itself.
TEST(MIDISwitchFilterTest, SwitchNamesUseTheNameTables) {
    MIDIDriven<MIDICCFilter> cc;
    EXPECT_EQ(cc.getParameter(7)->getName(), " CC#  7 : Channel Volume");
    EXPECT_EQ(cc.getParameter(128)->getName(), "Send non-CC messages to rejected output");
    MIDIDriven<MIDINoteFilter> note;
    EXPECT_EQ(note.getParameter(60)->getName(), "C5 Note: 60");
    MIDIDriven<MIDIAftertouchFilter> at;
    EXPECT_EQ(at.getParameter(61)->getName(), "C#5 Aftertouch: 61");
    MIDIDriven<MIDIChannelPressureFilter> cp;
    EXPECT_EQ(cp.getParameter(12)->getName(), "Channel Pressure 13");
    MIDIDriven<MIDIPCFilter> pc;
    EXPECT_EQ(pc.getParameter(5)->getName(), "Program Change #  5");
    MIDIDriven<MIDIChannelFilter> ch;
    EXPECT_EQ(ch.getParameter(15)->getName(), "Channel 16");
    // The channel filter has no extra switch after its 16 channels, so asking for id 16 gives a
    // null pointer.
    EXPECT_EQ(ch.getParameter(16), nullptr);
    EXPECT_EQ(ch.getChannels(DirectionOutput)[1].name, "Rejected Output");
}

TEST(MIDISwitchFilterTest, EventsLeaveWholeInInputOrder) {
    MIDIDriven<MIDINoteFilter> m;
    // Switch 60 lets the note-on and its release through, and the controller between them passes
    // as another kind of message. All three share output 0, where their order can be checked.
    m.set(60, 1);
    const MIDIEvent a = test::fullEvent(0x90, 60, 100, 1);
    const MIDIEvent b = test::fullEvent(0xB2, 7, 127, 2);
    const MIDIEvent c = test::fullEvent(0x80, 60, 64, 9);
    m.run(std::vector<MIDIEvent>{a, b, c});
    ASSERT_EQ(m.out(0).size(), 3u);
    EXPECT_TRUE(test::sameRecord(m.out(0)[0], a));
    EXPECT_TRUE(test::sameRecord(m.out(0)[1], b));
    EXPECT_TRUE(test::sameRecord(m.out(0)[2], c));
}

} // namespace midi_switch_filter_test
} // namespace kestro
