/*
 * Checks modules that route whole events and leave their bytes and offsets alone. The splitters
 * choose one of 128 outputs by the number in the first data byte, and the gate chooses between two
 * outputs by the audio sample at the offset of the event.
 */
#include "modules/midi/MIDICCSplitter.h"
#include "modules/midi/MIDIGate.h"
#include "modules/midi/MIDINoteSplitter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <cmath>
#include <limits>

namespace kestro {
namespace midi_splitter_and_gate_test {

using test::MIDIDriven;
using test::Msg;

TEST(MIDISplitterAndGateTest, SplittersSendEachNumberToItsOwnOutputAndDropTheRest) {
    MIDIDriven<MIDICCSplitter> cc;
    // Controller byte 135 goes where its low seven bits (7) say.
    cc.run(std::vector<Msg>{{0xB2, 7, 100}, {0xE0, 0, 64}, {0x90, 7, 1}, {0xF8, 0, 0}, {0xB0, 135, 1}, {0xB1, 7, 3}});
    EXPECT_EQ(cc.outMsgs(7), (std::vector<Msg>{{0xB2, 7, 100}, {0xB0, 135, 1}, {0xB1, 7, 3}}));
    // Three events on output 7 and none elsewhere show that the pitchbend, note and clock messages
    // were dropped.
    for (std::uint32_t k = 0; k < 128; ++k)
        EXPECT_EQ(cc.out(k).size(), k == 7 ? 3u : 0u) << k;
    EXPECT_EQ(cc.getChannels(DirectionOutput)[7].name, " CC#  7");

    MIDIDriven<MIDINoteSplitter> note;
    note.run(std::vector<Msg>{{0x90, 60, 100}, {0x80, 60, 0}, {0xB0, 60, 1}, {0x93, 61, 0}});
    EXPECT_EQ(note.outMsgs(60), (std::vector<Msg>{{0x90, 60, 100}, {0x80, 60, 0}}));
    EXPECT_EQ(note.outMsgs(61), (std::vector<Msg>{{0x93, 61, 0}}));
    EXPECT_EQ(note.getChannels(DirectionOutput)[60].name, "C5 Note: 60");
    // An empty block must leave every output empty, so nothing from the block before is sent
    // again.
    note.run(std::vector<Msg>{});
    for (std::uint32_t k = 0; k < 128; ++k)
        EXPECT_TRUE(note.out(k).empty());
}

TEST(MIDISplitterAndGateTest, GatePassesWhereTheSignalIsExactlyOne) {
    MIDIDriven<MIDIGate> gate;
    std::vector<double> half(MIDIDriven<MIDIGate>::kBlock, 0.0);
    // Samples 0 to 31 are open except 10 and 11, where 0.999 and 2.0 close the gate because
    // neither equals 1. The clock at offset 31 meets the last open sample and passes like a note.
    std::fill(half.begin(), half.begin() + 32, 1.0);
    half[10] = 0.999;
    half[11] = 2.0;
    gate.setAudio(MIDIGate::GateIn, half);
    gate.run(std::vector<Msg>{{0x90, 1, 1, 0}, {0x90, 2, 1, 10}, {0x90, 3, 1, 11}, {0xF8, 0, 0, 31}, {0x90, 4, 1, 63}});
    EXPECT_EQ(gate.outMsgs(0), (std::vector<Msg>{{0x90, 1, 1, 0}, {0xF8, 0, 0, 31}}));
    EXPECT_EQ(gate.outMsgs(1), (std::vector<Msg>{{0x90, 2, 1, 10}, {0x90, 3, 1, 11}, {0x90, 4, 1, 63}}));
    EXPECT_EQ(gate.getGuiState(), 2);
    EXPECT_EQ(gate.getChannels(DirectionInput)[0].name, "Gate Signal");
}

TEST(MIDISplitterAndGateTest, GateReadsOffsetsOutsideTheBlockAtItsEdges) {
    MIDIDriven<MIDIGate> gate;
    std::vector<double> signal(MIDIDriven<MIDIGate>::kBlock, 0.0);
    signal.front() = 1.0;
    gate.setAudio(MIDIGate::GateIn, signal);
    // Offset -5 reads the first sample and 1000 the last, but both events leave with the offset
    // they came with.
    gate.run(std::vector<Msg>{{0x90, 1, 1, -5}, {0x90, 2, 1, 1000}});
    EXPECT_EQ(gate.outMsgs(0), (std::vector<Msg>{{0x90, 1, 1, -5}}));
    EXPECT_EQ(gate.outMsgs(1), (std::vector<Msg>{{0x90, 2, 1, 1000}}));
    // NaN is not equal to 1, so the gate counts as closed.
    gate.setAudio(MIDIGate::GateIn, std::numeric_limits<double>::quiet_NaN());
    gate.run(std::vector<Msg>{{0x90, 1, 1, 0}});
    EXPECT_EQ(gate.outMsgs(1).size(), 1u);
}

} // namespace midi_splitter_and_gate_test
} // namespace kestro
