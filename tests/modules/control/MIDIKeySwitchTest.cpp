#include "modules/control/MIDIKeySwitch.h"
#include "engine/module/MIDINoteRoom.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

namespace kestro {
namespace midi_key_switch_test {

using test::MIDIDriven;
using test::Msg;

// Channel 2 switched by note 36, channel 3 by note 38 (channels 0-based 1, 2).
struct KeySwitch : MIDIDriven<MIDIKeySwitch> {
    KeySwitch() {
        set(1, 36);
        set(2, 38);
    }
};

TEST(MIDIKeySwitchTest, KeySwitchNotesChooseTheOutputChannelAndAreConsumed) {
    KeySwitch m;
    m.run(std::vector<Msg>{{0x90, 38, 100, 1}, {0x95, 60, 90, 2}, {0x80, 38, 0, 3}, {0x90, 36, 100, 4},
                           {0x85, 60, 0, 5}, {0x90, 36, 0, 6}, {0xE7, 1, 2, 7}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 123, 0, 1},    // leaving channel 1 at the switch
                                             {0x92, 60, 90, 2},    // played after 38: channel 3
                                             {0xB2, 123, 0, 4},    // leaving channel 3
                                             {0x81, 60, 0, 5},     // its note-off follows the switch
                                             {0xE1, 1, 2, 7}}));
    EXPECT_EQ(m.currentChannel(), 1);
    // The key switch of the current channel writes nothing.
    m.run(std::vector<Msg>{{0x90, 36, 100, 0}});
    EXPECT_TRUE(m.out().empty());
}

TEST(MIDIKeySwitchTest, ANoteTakenByAnotherChannelLeavesTheFirst) {
    KeySwitch m;
    m.set(4, 36);
    EXPECT_EQ(m.get(1), 128.0);
    EXPECT_EQ(m.channelOfNote(36), 4);
    m.run(std::vector<Msg>{{0x90, 36, 100, 0}, {0x90, 60, 100, 1}});
    EXPECT_EQ(m.outMsgs().back(), (Msg{0x94, 60, 100, 1}));
    // Stored values beyond the list read its nearest entry: no note.
    m.set(4, 1e300);
    EXPECT_EQ(m.channelOfNote(36), 255);
}

TEST(MIDIKeySwitchTest, ClosingNotesAndPedalAtASwitch) {
    KeySwitch m;
    m.set(MIDIKeySwitch::CloseNotesId, 1);
    m.set(MIDIKeySwitch::CloseSustainId, 1);
    m.run(std::vector<Msg>{{0x90, 64, 100, 0}, {0x90, 60, 100, 0}, {0xB0, 64, 127, 1}, {0x90, 38, 100, 9}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 64, 100, 0},
                                             {0x90, 60, 100, 0},
                                             {0xB0, 64, 127, 1},
                                             {0x90, 60, 0, 9},
                                             {0x90, 64, 0, 9},
                                             {0xB0, 64, 0, 9},
                                             {0xB0, 123, 0, 9}}));
    // A pedal at 63 counts as up: nothing to release at the next switch.
    m.set(MIDIKeySwitch::AllNotesOffId, 0);
    m.run(std::vector<Msg>{{0xB0, 64, 63, 0}, {0x90, 36, 100, 1}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB2, 64, 63, 0}}));
}

// A held note, 2047 controllers and a switch in one block: the port keeps
// its room of 2048, the closing note-off takes the place kept for it, and
// the All Notes Off that no longer fits is dropped.
TEST(MIDIKeySwitchTest, AFloodBeforeASwitchKeepsThePortsRoomAndClosesTheNote) {
    KeySwitch m;
    m.set(MIDIKeySwitch::CloseNotesId, 1);
    m.changeContext(4096);
    m.run(std::vector<Msg>{{0x90, 60, 100, 0}});
    std::vector<Msg> flood;
    for (int i = 0; i < 2047; ++i)
        flood.push_back({0xB0, 1, static_cast<std::uint8_t>(i % 128), i});
    flood.push_back({0x90, 38, 100, 2047});
    const std::size_t room = m.out().capacity();
    ASSERT_EQ(room, MIDINoteRoom::kPortRoom);
    m.run(flood);
    EXPECT_EQ(m.out().capacity(), room);
    const std::vector<Msg> out = m.outMsgs();
    ASSERT_EQ(out.size(), MIDINoteRoom::kPortRoom);
    EXPECT_EQ(out[2046], (Msg{0xB0, 1, 2046 % 128, 2046}));
    EXPECT_EQ(out.back(), (Msg{0x90, 60, 0, 2047}));
}

TEST(MIDIKeySwitchTest, SystemMessagesNeverReachTheOutput) {
    KeySwitch m;
    m.run(std::vector<Msg>{{0xF0, 1, 2, 0}, {0xF8, 0, 0, 1}, {0xFF, 0, 0, 2}, {0xC3, 5, 0, 3}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xC0, 5, 0, 3}}));
}

TEST(MIDIKeySwitchTest, TheFirstBlockAfterARestartSilencesThenKeepsItsInput) {
    KeySwitch m;
    m.set(MIDIKeySwitch::CloseNotesId, 1);
    m.run(std::vector<Msg>{{0x90, 38, 100, 0}, {0x90, 62, 80, 1}});
    m.stop();
    m.start();
    // All Notes Off and the held note closed on the current channel, then
    // the note played in that block, not lost.
    m.run(std::vector<Msg>{{0x90, 65, 70, 4}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB2, 123, 0, 0}, {0x92, 62, 0, 0}, {0x92, 65, 70, 4}}));
    m.run(std::vector<Msg>{{0x80, 65, 0, 0}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x82, 65, 0, 0}}));
}

TEST(MIDIKeySwitchTest, NoAllocationWhileSwitching) {
    KeySwitch m;
    m.set(MIDIKeySwitch::CloseNotesId, 1);
    std::vector<Msg> in;
    for (int k = 0; k < 20; ++k) {
        in.push_back({0x90, static_cast<std::uint8_t>(60 + k), 100, k});
        in.push_back({0x90, static_cast<std::uint8_t>(k % 2 ? 36 : 38), 100, k});
    }
    m.run(in);
    test::AllocationCounter counter;
    for (int k = 0; k < 20; ++k)
        m.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace midi_key_switch_test
} // namespace kestro
