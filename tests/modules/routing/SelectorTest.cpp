/*
 * Steers the audio and MIDI selector modules with an index signal and checks which port every
 * sample or event passes through. The audio tests feed constants through a ModuleHarness, so an
 * output value shows which ports took part and with what weight. The MIDI tests use a fixture that
 * holds the module, takes the index as audio channel 0 and returns the messages of the last block.
 * Ports are counted from 1 in the index but from 0 in the harness and fixture calls. Tests about
 * an index change run consecutive blocks on one module, since notes held and samples left in
 * output buffers carry over.
 */
#include "modules/routing/InputSelector.h"
#include "modules/routing/MIDIInputSelector.h"
#include "modules/routing/MIDIOutputSelector.h"
#include "modules/routing/OutputSelector.h"

#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/routing/SampleTolerance.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace selector_test {

using test::changeParameter;
using test::ModuleHarness;
using test::Msg;

// An index that points at no port; both audio selectors must answer it with silence.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Maps a fraction between 0 and 1 onto a quarter turn, so that the squares of the cosine and sine
// weights add up to 1.
constexpr double kHalfPi = 1.5707963267948966;

TEST(SelectorTest, TypesAndPortNames) {
    InputSelector in8;
    InputSelector inS(16, true);
    OutputSelector out8;
    OutputSelector outS(8, true);
    MIDIInputSelector midiIn(16);
    MIDIOutputSelector midiOut(8);
    struct Case {
        Vorbel* module;
        const char* typeId;
        const char* name;
        // A position in the port list, chosen to show the layout: audio selectors have the index
        // after their signal inputs, the MIDI input selector has it first, so its position 2 is
        // input 2.
        std::size_t inputIndex;
        const char* inputName;
        bool sampleMode;
    };
    // Names are compared character by character, spaces included: the audio ports say [1,8], the
    // MIDI ports [1, 8].
    const Case cases[] = {
        {&in8, "com.kestro.InputSelector", "Input Selector", 8, "Input to use [1,8]", true},
        {&inS, "com.kestro.InputSelectorS_16", "Input Selector", 1, "Input 1 Right", true},
        {&out8, "com.kestro.OutputSelector", "Output Selector", 1, "Output to use [1,8]", true},
        {&outS, "com.kestro.OutputSelectorS_8", "Output Selector", 2, "Output to use [1,8]", true},
        {&midiIn, "com.kestro.MIDIInputSelector_16", "MIDI Input Selector", 2, "Input 2", false},
        {&midiOut, "com.kestro.MIDIOutputSelector_8", "MIDIOutput Selector", 0, "Output to use [1, 8]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        ModuleHarness harness(*c.module, 16);
        EXPECT_EQ(c.module->getTypeId(), c.typeId);
        EXPECT_EQ(c.module->getTypeName(), c.name);
        EXPECT_EQ(c.module->getChannels(DirectionInput)[c.inputIndex].name, c.inputName);
        EXPECT_EQ(c.module->hasCapabilities(CapSampleMode), c.sampleMode);
    }
    // Sixteen stereo inputs make 32 ports, and the index is the 33rd.
    EXPECT_EQ(inS.getChannels(DirectionInput).size(), 33u);
    EXPECT_EQ(outS.getChannels(DirectionOutput)[0].name, "Output  1 Left");
    EXPECT_EQ(midiIn.getChannels(DirectionInput)[0].name, "Input to use [1, 16]");
}

// Input k carries the constant 10 k; the index is a constant.
TEST(SelectorTest, InputSelectorBlendsNeighbours) {
    // Weights for a fraction of one half, both about 0.7071: index 3.5 then gives about 49.5,
    // where the linear blend gives 35.
    const double c = std::cos(0.5 * kHalfPi), s = std::sin(0.5 * kHalfPi);
    struct Case {
        double index;
        // 1 blends linearly, 0 with the cosine and sine weights.
        std::int32_t interpolation;
        double expected;
    };
    // A neighbour outside 1 to 8 counts as silence, so 8.5 gives 0.5 * 80 = 40. The index is split
    // by truncation towards zero: -0.5 is port 0 with fraction -0.5, which leaves input 1 at
    // weight -0.5, or -5; rounding down would give 0 instead. 3e9 lies beyond the 32-bit integer
    // range and must still end in silence.
    const Case cases[] = {
        {3.0, 1, 30.0},          {3.5, 1, 35.0},         {3.5, 0, c * 30.0 + s * 40.0},
        {0.25, 1, 0.25 * 10.0},  {8.5, 1, 0.5 * 80.0},   {8.5, 0, c * 80.0},
        {9.0, 1, 0.0},           {9.0, 0, 0.0},          {-0.5, 1, -0.5 * 10.0},
        {-0.5, 0, std::sin(-0.5 * kHalfPi) * 10.0},      {-1.0, 1, 0.0},
        {kNaN, 1, 0.0},          {3e9, 0, 0.0},          {1.0, 0, 10.0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "index " << cs.index << " interpolation " << cs.interpolation);
        for (bool samples : {false, true}) {
            InputSelector m;
            ModuleHarness harness(m, 16);
            changeParameter(m, InputSelector::InterpolationId, cs.interpolation);
            for (std::uint32_t k = 0; k < 8; ++k)
                harness.setConstantInput(k, 10.0 * (k + 1), 64);
            // Port 8, after the eight signal inputs, is the index.
            harness.setConstantInput(8, cs.index, 64);
            const auto out = samples ? harness.runSamples(16) : harness.runBlocks(16);
            EXPECT_NEAR(out.samples[0][7], cs.expected, test::kSampleTolerance);
        }
    }
}

// The counterpart of the blend above: one input is shared out over two outputs, and all eight are
// checked so that nothing leaks into the others.
TEST(SelectorTest, OutputSelectorSpreadsOverNeighbours) {
    struct Case {
        double index;
        std::int32_t interpolation;
        std::vector<double> expected;  // outputs 1 .. 8 for an input of 1
    };
    const double c = std::cos(0.25 * kHalfPi), s = std::sin(0.25 * kHalfPi);
    // At 2.25 the linear split sends 0.75 to output 2 and 0.25 to output 3; the other one sends
    // about 0.924 and 0.383. At 8.5 the half meant for a ninth output is lost. Below 1 nothing is
    // sent, unlike the input selector, which at 0.25 still passes a quarter of input 1.
    const std::vector<Case> cases = {
        {2.25, 1, {0, 0.75, 0.25, 0, 0, 0, 0, 0}},
        {2.25, 0, {0, c, s, 0, 0, 0, 0, 0}},
        {8.5, 1, {0, 0, 0, 0, 0, 0, 0, 0.5}},
        {0.5, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {kNaN, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {4.0, 0, {0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "index " << cs.index);
        for (bool samples : {false, true}) {
            OutputSelector m;
            ModuleHarness harness(m, 16);
            changeParameter(m, OutputSelector::InterpolationId, cs.interpolation);
            harness.setConstantInput(0, 1.0, 64);
            harness.setConstantInput(1, cs.index, 64);
            // Two blocks of 16 frames; the frame checked, 20, lies in the second.
            const auto out = samples ? harness.runSamples(32) : harness.runBlocks(32);
            for (std::size_t k = 0; k < 8; ++k)
                EXPECT_NEAR(out.samples[k][20], cs.expected[k], test::kSampleTolerance) << "output " << k + 1;
        }
    }
}

// A whole-number index gives its output a weight of exactly 1 and the neighbour 0, so the
// comparisons here can be exact.
TEST(SelectorTest, OutputSelectorIndexMovingWithinABlock) {
    OutputSelector m;
    ModuleHarness harness(m, 16);
    harness.setConstantInput(0, 1.0, 64);
    std::vector<double> index(64, 5.0);
    // The index jumps from 2 to 5 at frame 6, in the middle of the first block.
    std::fill(index.begin(), index.begin() + 6, 2.0);
    harness.setInput(1, index);
    auto out = harness.runBlocks(16);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(out.samples[1][i], i < 6 ? 1.0 : 0.0) << i;
        EXPECT_EQ(out.samples[4][i], i < 6 ? 0.0 : 1.0) << i;
    }
    // The index stays at 5 now, so output 2 must be silent from the first frame, though it carried
    // 1 at that place in the block before.
    out = harness.runBlocks(16);
    EXPECT_EQ(out.samples[1][0], 0.0);
    EXPECT_EQ(out.samples[4][0], 1.0);
}

// A host's block short of the block size clears only its own frames: the
// next whole block must not replay the end of an older one on an output the
// index has left.
TEST(SelectorTest, OutputSelectorAfterAShortBlockLeavesNothingBehind) {
    for (std::int32_t frames : {1, 16, 63}) {
        SCOPED_TRACE(testing::Message() << "short block " << frames);
        OutputSelector m;
        ModuleHarness harness(m, 64);
        harness.setConstantInput(0, 0.5, 4096);
        const auto shortEnd = static_cast<std::size_t>(128 + frames);
        // With a short block of 16, the index is 3 for frames 0 to 127, 5 for 128 to 143 and 7 for
        // 144 to 207.
        std::vector<double> index(shortEnd + 64, 7.0);
        std::fill(index.begin(), index.begin() + 128, 3.0);
        std::fill(index.begin() + 128, index.begin() + static_cast<std::ptrdiff_t>(shortEnd), 5.0);
        harness.setInput(1, index);
        harness.runBlocks(128);
        // The frame count is set before the short block is pulled and put back to 64 before the
        // next whole one, as the module has to see the length of the block it renders.
        harness.dspInfo().setBlockFrames(frames);
        harness.runBlocks(static_cast<std::size_t>(frames));
        harness.dspInfo().setBlockFrames(64);
        const auto out = harness.runBlocks(64);
        // Output 3 was last used two blocks ago. After a short block of 16, its frames 16 to 63
        // are where old samples of 0.5 could survive, so all 64 frames are counted.
        EXPECT_EQ(std::count(out.samples[2].begin(), out.samples[2].end(), 0.0), 64);
        EXPECT_EQ(std::count(out.samples[4].begin(), out.samples[4].end(), 0.0), 64);
        EXPECT_EQ(std::count(out.samples[6].begin(), out.samples[6].end(), 0.5), 64);
    }
}

// The index is read at each event's offset, held inside the block for
// offsets outside it; the events keep their offsets.
TEST(SelectorTest, MIDISelectorsFollowTheIndexAtEachEvent) {
    // Only the whole part of the index selects, so 2.9 means port 2.
    std::vector<double> index(64, 2.9);
    std::fill(index.begin() + 32, index.end(), 5.0);
    // Both ends of the block point at no port. An event at offset 1000 is held to 63 and reads 9,
    // one at -5 is held to 0 and reads 0.5, and so both are dropped.
    index[63] = 9.0;
    index[0] = 0.5;

    test::MIDIDriven<MIDIOutputSelector> out(8u);
    out.setAudio(0, index);
    // The note off at offset 40 goes to output 5 by the index: its note on at offset 0 was
    // dropped, so no output holds the note.
    out.run(std::vector<Msg>{{0x90, 60, 100, 0}, {0x90, 61, 100, 10}, {0x80, 60, 0, 40}, {0x90, 62, 1, 63},
                             {0x90, 63, 1, -5}, {0x90, 64, 1, 1000}});
    EXPECT_EQ(out.outMsgs(1), (std::vector<Msg>{{0x90, 61, 100, 10}}));
    EXPECT_EQ(out.outMsgs(4), (std::vector<Msg>{{0x80, 60, 0, 40}}));
    for (std::uint32_t k : {0u, 2u, 3u, 5u, 6u, 7u})
        EXPECT_TRUE(out.out(k).empty()) << k;

    struct InputDriven : test::MIDIDriven<MIDIInputSelector> {
        using test::MIDIDriven<MIDIInputSelector>::MIDIDriven;
        // Gives the test the events of input k, counted from 0, so that several inputs can be
        // filled before runHeld renders them.
        std::vector<MIDIEvent>& inputEvents(std::uint32_t k) { return midiIn[k]; }
    };
    InputDriven in(8u);
    in.setAudio(0, index);
    in.inputEvents(1) = test::midiEvents({{0x90, 1, 1, 5}, {0x90, 2, 1, 40}});
    // Input 5 is selected from offset 32 on: its event at 5 comes too early, the one at 40 passes,
    // and the one at 500 reads the 9 at the end of the block.
    in.inputEvents(4) = test::midiEvents({{0x90, 3, 1, 5}, {0x90, 4, 1, 40}, {0x90, 5, 1, 500}});
    in.runHeld();
    EXPECT_EQ(in.outMsgs(), (std::vector<Msg>{{0x90, 1, 1, 5}, {0x90, 4, 1, 40}}));
}

// The input selector sends its block's events in offset order, as every
// MIDI port holds them, when the index moves from a later input to an
// earlier one within the block; events at one offset keep the inputs'
// order.
TEST(SelectorTest, MIDIInputSelectorSendsEventsInOffsetOrder) {
    struct InputDriven : test::MIDIDriven<MIDIInputSelector> {
        using test::MIDIDriven<MIDIInputSelector>::MIDIDriven;
        std::vector<MIDIEvent>& inputEvents(std::uint32_t k) { return midiIn[k]; }
    };
    std::vector<double> index(64, 3.0);
    // Input 3 is selected for offsets 0 to 31, input 1 for 32 to 47 and input 2 from 48 on.
    std::fill(index.begin() + 32, index.end(), 1.0);
    std::fill(index.begin() + 48, index.end(), 2.0);
    InputDriven in(8u);
    in.setAudio(0, index);
    in.inputEvents(0) = test::midiEvents({{0x90, 1, 1, 10}, {0x90, 2, 1, 40}});
    in.inputEvents(1) = test::midiEvents({{0x90, 3, 1, 20}, {0x90, 4, 1, 63}});
    in.inputEvents(2) = test::midiEvents({{0x90, 5, 1, 0}, {0x90, 6, 1, 31}});
    in.runHeld();
    // Taking the inputs one after another would send offsets 40, 63, 0, 31; the events at 10 and
    // 20 are dropped because input 3 is selected there.
    EXPECT_EQ(in.outMsgs(), (std::vector<Msg>{{0x90, 5, 1, 0}, {0x90, 6, 1, 31}, {0x90, 2, 1, 40}, {0x90, 4, 1, 63}}));
}

// A note held over an index change ends where it began: its note off
// follows the note on, whatever the index says by then. Every other event,
// and a note off of a note the selector never let through, follows the index.
TEST(SelectorTest, MIDISelectorsEndHeldNotesWhereTheyBegan) {
    // NaN does not equal itself, so a held note with NaN cents is found again only if the match
    // allows for that.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto note = [](std::uint8_t status, std::uint8_t number, std::uint8_t velocity, float cents = 0.0f) {
        MIDIEvent e = test::midiEvent(status, number, velocity, 3);
        e.cents = cents;
        return e;
    };
    struct Case {
        const char* what;
        std::vector<MIDIEvent> first;   // at index 1
        std::vector<MIDIEvent> second;  // at index 2
        std::vector<Msg> toFirst;       // what the second block sends to port 1 ...
        std::vector<Msg> toSecond;      // ... and to port 2
    };
    // A note off belongs to a held note only if channel, number and cents all agree; 0x81 after
    // 0x90, or 0 cents after 50, follows the index to port 2. A note on of velocity 0 counts as a
    // note off. In the last case the first block has already ended the note, so a second note off
    // finds nothing held.
    const std::vector<Case> cases = {
        {"note off", {note(0x90, 60, 100)}, {note(0x80, 60, 0), note(0xE0, 0, 64)}, {{0x80, 60, 0, 3}},
         {{0xE0, 0, 64, 3}}},
        {"note on of velocity 0", {note(0x93, 60, 100)}, {note(0x93, 60, 0)}, {{0x93, 60, 0, 3}}, {}},
        {"NaN cents", {note(0x90, 60, 100, nan)}, {note(0x80, 60, 0, nan)}, {{0x80, 60, 0, 3}}, {}},
        {"another channel", {note(0x90, 60, 100)}, {note(0x81, 60, 0)}, {}, {{0x81, 60, 0, 3}}},
        {"other cents", {note(0x90, 60, 100, 50.0f)}, {note(0x80, 60, 0)}, {}, {{0x80, 60, 0, 3}}},
        {"released before the change", {note(0x90, 60, 100), note(0x80, 60, 0)}, {note(0x80, 60, 0)}, {},
         {{0x80, 60, 0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::MIDIDriven<MIDIOutputSelector> out(8u);
        out.setAudio(0, 1.0);
        out.run(c.first);
        out.setAudio(0, 2.0);
        // The same module renders both blocks, as the held note lives in it.
        out.run(c.second);
        EXPECT_EQ(out.outMsgs(0), c.toFirst);
        EXPECT_EQ(out.outMsgs(1), c.toSecond);

        // The input selector: port 1 is input 1, and what it lets through
        // of input 1 in the second block is what the output selector sent
        // to output 1.
        struct InputDriven : test::MIDIDriven<MIDIInputSelector> {
            using test::MIDIDriven<MIDIInputSelector>::MIDIDriven;
            std::vector<MIDIEvent>& inputEvents(std::uint32_t k) { return midiIn[k]; }
        };
        InputDriven in(8u);
        in.setAudio(0, 1.0);
        in.inputEvents(0) = c.first;
        in.runHeld();
        in.setAudio(0, 2.0);
        in.inputEvents(0) = c.second;
        // Both inputs get the same events: input 1, no longer selected, may only end its held
        // note, while input 2 passes everything.
        in.inputEvents(1) = c.second;
        in.runHeld();
        // All events share offset 3, so those of input 1 come first. In the first case that is the
        // note off from input 1, then the note off and the 0xE0 event from input 2.
        std::vector<Msg> expected = c.toFirst;
        for (const MIDIEvent& e : c.second)
            expected.push_back({e.status, e.data1, e.data2, e.offset});
        EXPECT_EQ(in.outMsgs(), expected);
    }
}

} // namespace selector_test
} // namespace kestro
