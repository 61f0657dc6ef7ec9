/*
 * Checks modules that overwrite one part of a message, the channel, controller or note number,
 * with a target and copy the rest. The target comes from a parameter, from a table with an entry
 * for each channel, or from an audio input read at the offset of the event. The tests cover
 * targets outside their range and messages that have no channel to rewrite.
 */
#include "modules/midi/MIDIBasicChannelRemapper.h"
#include "modules/midi/MIDICCRemapper.h"
#include "modules/midi/MIDIChannelRemapper.h"
#include "modules/midi/MIDIChannelRemapperMulti.h"
#include "modules/midi/MIDINoteRemapper.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <limits>
#include <vector>

namespace kestro {
namespace midi_single_remapper_test {

using test::MIDIDriven;
using test::Msg;
using test::runMIDICases;

TEST(MIDISingleRemapperTest, OneByteTakesTheTarget) {
    // Rows hold a name, settings, input and the expected output. The channel is the low four bits
    // of the status, so target 9 turns 0x93 into 0x99.
    runMIDICases<MIDIChannelRemapper>({
        {"empty", {{0, 9}}, {}, {}},
        {"channel 10", {{0, 9}}, {{0x93, 0x3C, 0x64}, {0xF8, 0, 0}}, {{0x99, 0x3C, 0x64}, {0xF8, 0, 0}}},
    });
    runMIDICases<MIDICCRemapper>({
        {"controller 7", {{0, 7}}, {{0xB2, 0x01, 0x40}, {0x90, 1, 1}, {0xB5, 0x0A, 1}}, {{0xB2, 0x07, 0x40}, {0x90, 1, 1}, {0xB5, 0x07, 1}}},
    });
    // 0x3C is 60. Note-on and note-off must both move, or a note would never be released; the
    // aftertouch message 0xA0 keeps its note 0x40.
    runMIDICases<MIDINoteRemapper>({
        {"note 60", {{0, 60}}, {{0x90, 0x40, 0x64}, {0x80, 0x40, 0}, {0xA0, 0x40, 0x10}}, {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0}, {0xA0, 0x40, 0x10}}},
    });
}

TEST(MIDISingleRemapperTest, TargetsFromALayoutAreClampedIntoTheirRange) {
    // A stored 300 (or 20 for a channel) must not reach the status byte or a data byte.
    MIDIDriven<MIDIChannelRemapper> channel;
    // 20 is limited to 15, which gives 0x9F. Merged into the status as it stands, it would give
    // 0x94, a wrong channel.
    channel.setParameter(0, std::string("20"));
    channel.parameterChanged(ParamAllChanged, nullptr);
    channel.run(std::vector<Msg>{{0x90, 1, 1}});
    EXPECT_EQ(channel.outMsgs(), (std::vector<Msg>{{0x9F, 1, 1}}));
    MIDIDriven<MIDINoteRemapper> note;
    note.setParameter(0, std::string("300"));
    note.parameterChanged(ParamAllChanged, nullptr);
    note.run(std::vector<Msg>{{0x90, 1, 1}});
    EXPECT_EQ(note.outMsgs(), (std::vector<Msg>{{0x90, 127, 1}}));
}

TEST(MIDISingleRemapperTest, EveryFieldButTheTargetIsCopied) {
    MIDIDriven<MIDICCRemapper> m;
    m.set(0, 7);
    const MIDIEvent in = test::fullEvent(0xB2, 1, 64);
    m.run(std::vector<MIDIEvent>{in});
    // The expected event is a copy with one byte changed, so the comparison also covers the fields
    // beyond the three message bytes.
    MIDIEvent expected = in;
    expected.data1 = 7;
    ASSERT_EQ(m.out().size(), 1u);
    EXPECT_TRUE(test::sameRecord(m.out()[0], expected));
}

TEST(MIDISingleRemapperTest, BasicChannelRemapperReadsTheChannelAtEachOffsetClamped) {
    MIDIDriven<MIDIBasicChannelRemapper> m;
    // Samples are cut to whole channels, so 2.7 means channel index 2 and 0.99 means 0. Values
    // outside 0 to 15 go to the nearer end, and NaN gives 0. Offset 500 lies past the block and
    // reads the last sample, 5.0, which gives 0x95.
    std::vector<double> audio(MIDIDriven<MIDIBasicChannelRemapper>::kBlock, 2.7);
    audio[10] = 0.99;
    audio[20] = 32.0;
    audio[30] = -1.0;
    audio[40] = std::numeric_limits<double>::quiet_NaN();
    audio[50] = 1e300;
    audio[63] = 5.0;
    m.setAudio(0, audio);
    m.run(std::vector<Msg>{{0x90, 1, 1, 0}, {0x90, 1, 1, 10}, {0x90, 1, 1, 20}, {0x90, 1, 1, 30}, {0x90, 1, 1, 40},
                           {0x90, 1, 1, 50}, {0x90, 1, 1, 500}, {0xF8, 0, 0, 0}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x92, 1, 1, 0}, {0x90, 1, 1, 10}, {0x9F, 1, 1, 20}, {0x90, 1, 1, 30},
                                             {0x90, 1, 1, 40}, {0x9F, 1, 1, 50}, {0x95, 1, 1, 500}, {0xF8, 0, 0, 0}}));
    EXPECT_EQ(m.getGuiState(), 2);
    EXPECT_FALSE(m.hasCapabilities(CapPresets));
    EXPECT_FALSE(m.hasCapabilities(CapRandomize));
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "MIDI Channel [0, 15]");
}

// A system message has no channel: with channel 16 as the target every
// system message, the keyboard's active sensing and the clock among them,
// became a system reset (0xFF), and a data byte where a status stands lost
// its low bits. Each passes as it came through every channel remapper; the
// channel messages around them take channel 16.
TEST(MIDISingleRemapperTest, SystemMessagesPassTheChannelRemappersUnchanged) {
    // The channel messages must stay first and last, because the expected list is made by changing
    // just its front and back: 0x92 becomes 0x9F and 0x82 becomes 0x8F.
    std::vector<Msg> in = {{0x92, 60, 100, 0}};
    for (int status = 0xF0; status <= 0xFF; ++status)
        in.push_back({static_cast<std::uint8_t>(status), 0, 0, 1});
    for (const std::uint8_t data : {0x00, 0x3C, 0x7F})
        in.push_back({data, 1, 2, 2});
    in.push_back({0x82, 60, 0, 3});
    std::vector<Msg> expected = in;
    expected.front().status = 0x9F;
    expected.back().status = 0x8F;

    MIDIDriven<MIDIChannelRemapper> single;
    single.set(0, 15);
    single.run(in);
    EXPECT_EQ(single.outMsgs(), expected) << "Channel Remapper";

    MIDIDriven<MIDIChannelRemapperMulti> table;
    // Sending all 16 source channels to index 15 makes the table act like the single target above,
    // so the same expected list applies.
    for (std::int32_t i = 0; i < 16; ++i)
        table.set(i, 15);
    table.run(in);
    EXPECT_EQ(table.outMsgs(), expected) << "Channel Remapper (Multi)";

    MIDIDriven<MIDIBasicChannelRemapper> fromAudio;
    fromAudio.setAudio(0, std::vector<double>(MIDIDriven<MIDIBasicChannelRemapper>::kBlock, 15.0));
    fromAudio.run(in);
    EXPECT_EQ(fromAudio.outMsgs(), expected) << "Basic Channel Remapper";
}

} // namespace midi_single_remapper_test
} // namespace kestro
