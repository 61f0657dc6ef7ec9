/*
 * Sends short lists of messages through the CC, program change and aftertouch transposers and
 * compares what comes out. The first two tests take modules whose offsets are parameters, the
 * third takes modules that read them from audio inputs at each event's own sample. An offset is
 * added to a data byte, and a result outside 0 .. 127 either wraps by 128 or drops the whole
 * message, depending on a wrap switch.
 */
#include "modules/midi/BasicMIDIAftertouchTransposer.h"
#include "modules/midi/BasicMIDICCTransposer.h"
#include "modules/midi/MIDIAftertouchTransposer.h"
#include "modules/midi/MIDIBasicPCTransposer.h"
#include "modules/midi/MIDICCTransposer.h"
#include "modules/midi/MIDIPCTransposer.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <limits>

namespace kestro {
namespace midi_transposer_test {

using test::MIDIDriven;
using test::Msg;
using test::runMIDICases;

TEST(MIDITransposerTest, ParameterOffsetsShiftAndWrapOrDrop) {
    // Ids 0 and 2 hold the number and value offsets, 1 and 3 their wrap switches, on unless set:
    // 120 + 10 = 130 wraps to 2, and 5 - 20 = -15 to 113.
    runMIDICases<MIDICCTransposer>({
        {"offsets 0", {}, {{0xB0, 7, 100}, {0x90, 1, 1}}, {{0xB0, 7, 100}, {0x90, 1, 1}}},
        {"10 and -20", {{0, 10}, {2, -20}}, {{0xB0, 0x07, 0x64}}, {{0xB0, 0x11, 0x50}}},
        {"number wraps", {{0, 10}}, {{0xB0, 120, 1}}, {{0xB0, 2, 1}}},
        {"number drops", {{0, 10}, {1, 0}}, {{0xB0, 120, 1}, {0xB0, 100, 1}}, {{0xB0, 110, 1}}},
        {"value wraps", {{2, -20}}, {{0xB0, 1, 5}}, {{0xB0, 1, 113}}},
        {"value drops", {{2, -20}, {3, 0}}, {{0xB0, 1, 5}}, {}},
    });
    runMIDICases<MIDIPCTransposer>({
        {"127 wraps", {{0, 127}}, {{0xC0, 1, 0}, {0xC0, 0, 0}, {0xB0, 1, 1}}, {{0xC0, 0, 0}, {0xC0, 127, 0}, {0xB0, 1, 1}}},
    });
    // The data bytes lose bit 7 before the offset is added: 0x81 reads as 1 and gives 2, 0x82
    // reads as 2 and gives 3.
    runMIDICases<MIDIAftertouchTransposer>({
        {"only poly pressure, top bit ignored", {{0, 1}, {2, 1}}, {{0x90, 1, 1}, {0xA0, 0x81, 0x82}},
         {{0x90, 1, 1}, {0xA0, 2, 3}}},
    });
}

TEST(MIDITransposerTest, OffsetsFromALayoutBeyond127AreClamped) {
    MIDIDriven<MIDICCTransposer> m;
    m.setParameter(0, std::string("300"));
    m.setParameter(2, std::string("-300"));
    m.parameterChanged(ParamAllChanged, nullptr);
    // 300 is held to 127 and -300 to -127, then both results wrap: 10 + 127 = 137 gives 9, 10 -
    // 127 = -117 gives 11.
    m.run(std::vector<Msg>{{0xB0, 10, 10}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 9, 11}}));
}

TEST(MIDITransposerTest, AudioOffsetsAreReadPerEventTruncatedAndClamped) {
    MIDIDriven<BasicMIDICCTransposer> cc;
    std::vector<double> number(MIDIDriven<BasicMIDICCTransposer>::kBlock, 12.9);
    std::vector<double> value(MIDIDriven<BasicMIDICCTransposer>::kBlock, -3.7);
    number[40] = 1.0;
    value[40] = 0.0;
    cc.setAudio(0, number);
    cc.setAudio(1, value);
    // Truncation goes towards zero, so 12.9 adds 12 and -3.7 takes off 3; the event at sample 40
    // sees 1.0 and 0.0 instead.
    cc.run(std::vector<Msg>{{0xB0, 7, 100, 0}, {0xB0, 7, 100, 40}, {0xD0, 7, 0, 0}});
    EXPECT_EQ(cc.outMsgs(), (std::vector<Msg>{{0xB0, 19, 97, 0}, {0xB0, 8, 100, 40}, {0xD0, 7, 0, 0}}));
    EXPECT_EQ(cc.getChannels(DirectionInput)[1].name, "Value transpose [-127, 127]");
    EXPECT_EQ(cc.getParameter(1)->getName(), "Wrap Around Value");

    MIDIDriven<MIDIBasicPCTransposer> pc;
    // Held to -127: 1 - 127 = -126 wraps to 2, and with the switch off below the message is
    // dropped.
    pc.setAudio(0, -1000.0);
    pc.run(std::vector<Msg>{{0xC0, 1, 0}});
    EXPECT_EQ(pc.outMsgs(), (std::vector<Msg>{{0xC0, 2, 0}}));
    pc.set(0, 0);
    pc.run(std::vector<Msg>{{0xC0, 1, 0}});
    EXPECT_TRUE(pc.out().empty());
    pc.set(0, 1);
    pc.setAudio(0, 500.0);
    // An event offset past the end of the block still finds the input's value and is kept as it
    // is; 1 + 127 = 128 wraps to 0.
    pc.run(std::vector<Msg>{{0xC0, 1, 0, 9999}});
    EXPECT_EQ(pc.outMsgs(), (std::vector<Msg>{{0xC0, 0, 0, 9999}}));
    // An offset that is not a number counts as 0.
    pc.setAudio(0, std::numeric_limits<double>::quiet_NaN());
    pc.run(std::vector<Msg>{{0xC0, 5, 0}});
    EXPECT_EQ(pc.outMsgs(), (std::vector<Msg>{{0xC0, 5, 0}}));

    MIDIDriven<BasicMIDIAftertouchTransposer> at;
    at.setAudio(0, 1.0);
    at.setAudio(1, 1.0);
    at.run(std::vector<Msg>{{0x90, 1, 1}, {0xB0, 1, 1}, {0xD0, 1, 0}, {0xA0, 1, 1}});
    EXPECT_EQ(at.outMsgs(), (std::vector<Msg>{{0x90, 1, 1}, {0xB0, 1, 1}, {0xD0, 1, 0}, {0xA0, 2, 2}}));
}

} // namespace midi_transposer_test
} // namespace kestro
