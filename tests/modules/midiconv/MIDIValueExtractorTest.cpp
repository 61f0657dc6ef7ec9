/*
 * Checks that modules turn incoming MIDI messages into held sample values, and that their discrete
 * forms emit events instead. Each test hands a driven module messages written as status, data1,
 * data2 and offset, runs a block and compares the outputs. Values and half-finished controller
 * pairs carry over between runs of one driver, so the order of the blocks within a test matters.
 */
#include "modules/midiconv/MIDIAftertouchExtractor.h"
#include "modules/midiconv/MIDICCExtractor.h"
#include "modules/midiconv/MIDICCExtractorMulti.h"
#include "modules/midiconv/MIDIChannelExtractor.h"
#include "modules/midiconv/MIDIChannelPressureExtractor.h"
#include "modules/midiconv/MIDIPitchbendExtractor.h"
#include "modules/midiconv/MIDIProgramChangeExtractor.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

namespace kestro {
namespace value_extractor_test {

using test::MIDIDriven;
using test::Msg;

// Output k holds `before` up to `at` and `after` from there to the block's end.
void expectHeld(const std::vector<double>& out, double before, double after, int at, const char* what) {
    // With `at` 0 the whole block must equal `after`. The expected value goes through Sample
    // first, so it is rounded like a stored sample before the exact comparison.
    for (int i = 0; i < static_cast<int>(out.size()); ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], static_cast<double>(static_cast<Sample>(i < at ? before : after)))
            << what << " @" << i;
}

TEST(MIDIValueExtractorTest, SingleValueExtractorsHoldFromTheOffset) {
    struct Case {
        const char* what;
        std::unique_ptr<test::MIDIDriver> module;
        std::vector<Msg> in;
        double value;  // output 0 (1 for the two-output ones) from offset 20 on
        std::uint32_t output;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, test::MIDIDriver* m, std::vector<Msg> in, double v, std::uint32_t out = 0) {
        cases.push_back({what, std::unique_ptr<test::MIDIDriver>(m), std::move(in), v, out});
    };
    add("pressure 127", new MIDIDriven<MIDIChannelPressureExtractor>(), {{0xD5, 127, 0, 20}}, 1.0);
    add("program 5", new MIDIDriven<MIDIProgramChangeExtractor>(), {{0xB0, 9, 9, 3}, {0xC2, 5, 0, 20}}, 5.0);
    add("channel of a note-on", new MIDIDriven<MIDIChannelExtractor>(), {{0x93, 1, 1, 20}}, 3.0);
    // The channel is the low four bits of the status even for a system message: 0xF8 & 0x0F = 8.
    add("channel of a clock", new MIDIDriven<MIDIChannelExtractor>(), {{0xF8, 0, 0, 20}}, 8.0);
    // 63 * 128 + 127 = 8191. A straight 2 * 8191 / 16383 - 1 would give about -0.00006, but
    // exactly 0 is expected here, as it is for 8192 further down.
    add("bend centre 8191", new MIDIDriven<MIDIPitchbendExtractor>(), {{0xE0, 127, 63, 20}}, 0.0);
    add("bend top", new MIDIDriven<MIDIPitchbendExtractor>(), {{0xE0, 127, 127, 20}}, 1.0);
    add("bend bottom", new MIDIDriven<MIDIPitchbendExtractor>(), {{0xE0, 0, 0, 20}}, -1.0);
    // 64 * 128 + 1 = 8193, and 2 * 8193 / 16383 - 1 = 3 / 16383, the first step above the flat
    // centre.
    add("bend 8193", new MIDIDriven<MIDIPitchbendExtractor>(), {{0xE0, 1, 64, 20}}, 0.0001831166453030164);
    add("bend bytes above 127 read as seven bits", new MIDIDriven<MIDIPitchbendExtractor>(),
        {{0xE0, 0xFF, 0xFF, 20}}, 1.0);
    add("two at one offset: the last wins", new MIDIDriven<MIDIAftertouchExtractor>(),
        {{0xA0, 60, 10, 20}, {0xA1, 61, 127, 20}}, 1.0, 1);
    add("7-bit controller", new MIDIDriven<MIDICCExtractor>(), {{0xB2, 7, 64, 20}}, 0.5039370078740157, 1);
    for (Case& c : cases) {
        auto& m = *c.module;
        m.input() = test::midiEvents(c.in);
        m.runHeld();
        expectHeld(m.audioOut(c.output), 0.0, c.value, 20, c.what);
        // Emptied so that the second block has no message of its own and its value can only be a
        // held one.
        m.input().clear();
        m.runHeld();  // the next block holds the value throughout
        expectHeld(m.audioOut(c.output), c.value, c.value, 0, c.what);
    }
}

TEST(MIDIValueExtractorTest, FourteenBitPairsCompleteAtTheSecondHalf) {
    MIDIDriven<MIDICCExtractor> m;
    m.set(MIDICCExtractor::FourteenBitId, 1.0);
    // Controller 1 opens a pair and 33 = 1 + 32 completes it: 64 * 128 + 0 = 8192, and 8192 /
    // 16383 = 0.50003. The note-on between the halves must not break the pair, and nothing may
    // show at 10.
    m.run(std::vector<Msg>{{0xB0, 1, 64, 10}, {0x90, 1, 1, 10}, {0xB0, 33, 0, 11}});
    expectHeld(m.audioOut(0), 0.0, 1.0, 11, "number");
    expectHeld(m.audioOut(1), 0.0, 0.5000305194408838, 11, "value");
    m.run(std::vector<Msg>{{0xB0, 2, 127, 63}});  // pending across the block end
    // 34 = 2 + 32 completes the pair from the block before: 127 * 128 + 127 = 16383, so the value
    // is 1.
    m.run(std::vector<Msg>{{0xB0, 34, 127, 0}});
    expectHeld(m.audioOut(0), 2.0, 2.0, 0, "number next block");
    expectHeld(m.audioOut(1), 1.0, 1.0, 0, "value next block");
    // Controller 40 has no opener 8 before it, and 4 replaces 3 as the pending half, so 35 finds
    // no partner. No pair completes and the number stays 2.
    m.run(std::vector<Msg>{{0xB0, 40, 1, 5}, {0xB0, 3, 1, 6}, {0xB0, 4, 1, 7}, {0xB0, 35, 1, 8}});
    expectHeld(m.audioOut(0), 2.0, 2.0, 0, "a new opener replaces the pending pair");
}

TEST(MIDIValueExtractorTest, OrderlessInputHoldsTheLastValues) {
    MIDIDriven<MIDIProgramChangeExtractor> m;
    // The second offset lies before the first. Program 3 must still hold from 30 to the end, and 9
    // must not show in this block.
    m.run(std::vector<Msg>{{0xC0, 3, 0, 30}, {0xC0, 9, 0, 10}});
    expectHeld(m.audioOut(0), 0.0, 3.0, 30, "cut short after the first event");
}

TEST(MIDIValueExtractorTest, MultiWritesOnlyOutputsWithACable) {
    MIDIDriven<MIDICCExtractorMulti> m;
    EXPECT_EQ(m.getChannels(DirectionOutput)[5].name, "CC   5 Normalized Value Output [0, 1]");
    // Outputs are indexed by controller number. Output 6 gets a cable but no message, so it must
    // be filled with 0.
    m.channelConnectionOperation(DirectionOutput, 5, ConnectionAdded);
    m.channelConnectionOperation(DirectionOutput, 6, ConnectionAdded);
    // 0.25 tells an untouched buffer from a written one, since controller 7 does arrive below and
    // would otherwise put 0 and 1 there.
    std::fill_n(m.audioOutPointer(7), 64, 0.25);
    m.run(std::vector<Msg>{{0xB0, 5, 127, 8}, {0xB0, 7, 127, 8}});
    expectHeld(m.audioOut(5), 0.0, 1.0, 8, "output 5");
    expectHeld(m.audioOut(6), 0.0, 0.0, 0, "output 6");
    expectHeld(m.audioOut(7), 0.25, 0.25, 0, "output 7 has no cable");
}

TEST(MIDIValueExtractorTest, NoAllocationAfterTheFirstBlock) {
    MIDIDriven<MIDICCExtractor> m;
    m.input() = test::midiEvents({{0xB0, 1, 1, 0}, {0xB0, 33, 1, 3}, {0xC0, 1, 0, 9}});
    m.runHeld();
    // Counting starts after one block has run, so memory taken during the first block is allowed.
    test::AllocationCounter counter;
    for (int k = 0; k < 4; ++k)
        m.runHeld();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

#if VORBEL_HAS_DISCRETE
struct Value {
    std::uint32_t offset;
    double value;
    bool operator==(const Value&) const = default;
};

std::vector<Value> values(const std::vector<DiscreteEvent>& events) {
    std::vector<Value> out;
    for (const DiscreteEvent& e : events)
        out.push_back({e.offset, e.value});
    return out;
}

TEST(MIDIValueExtractorTest, DiscreteVariantsEmitPerMessage) {
    MIDIDriven<MIDICCExtractor> cc(1);
    EXPECT_EQ(cc.getTypeId(), "com.kestro.discrete.MIDICCExtractor");
    // Both messages share offset 4 and both must come out, where a held output would keep only the
    // last.
    cc.run(std::vector<Msg>{{0xB0, 7, 127, 4}, {0xB1, 8, 0, 4}});
    EXPECT_EQ(values(cc.discreteOutput(0)), (std::vector<Value>{{4, 7.0}, {4, 8.0}}));
    EXPECT_EQ(values(cc.discreteOutput(1)), (std::vector<Value>{{4, 1.0}, {4, 0.0}}));
    cc.set(MIDICCExtractor::FourteenBitId, 1.0);
    // The creator's pairs (s, s + 1) complete at the second half's offset.
    cc.run(std::vector<Msg>{{0xB0, 1, 64, 10}, {0xB0, 33, 0, 11}, {0xB0, 5, 1, 20}});
    EXPECT_EQ(values(cc.discreteOutput(0)), (std::vector<Value>{{11, 1.0}}));
    EXPECT_EQ(values(cc.discreteOutput(1)), (std::vector<Value>{{11, 0.5000305194408838}}));

    MIDIDriven<MIDICCExtractorMulti> multi(1);
    multi.run(std::vector<Msg>{{0xB0, 9, 127, 2}});
    EXPECT_EQ(values(multi.discreteOutput(9)), (std::vector<Value>{{2, 1.0}}));
    EXPECT_TRUE(multi.discreteOutput(8).empty());
}

// Messages from outside may carry offsets beyond the block: their values
// come at its last sample, in order, in blocks of 64 and of one sample.
TEST(MIDIValueExtractorTest, DiscreteOffsetsBeyondTheBlockStayInside) {
    for (const std::int32_t block : {64, 1}) {
        MIDIDriven<MIDIPitchbendExtractor> bend(1);
        bend.changeContext(block);
        // The bends are 0, 16383 and 8192, giving -1, 1 and 0. In a block of 64 they come at 0, 63
        // and 63; in a block of one sample they all come at 0, and only their order tells them
        // apart.
        bend.run(std::vector<Msg>{{0xE0, 0, 0, 0}, {0xE0, 127, 127, block}, {0xE0, 0, 64, 1 << 30}});
        EXPECT_EQ(values(bend.discreteOutput(0)),
                  (std::vector<Value>{{0, -1.0}, {static_cast<std::uint32_t>(block - 1), 1.0},
                                      {static_cast<std::uint32_t>(block - 1), 0.0}}))
            << block;
        MIDIDriven<MIDIChannelExtractor> channel(1);
        channel.changeContext(block);
        channel.run(std::vector<Msg>{{0x93, 1, 1, block + 5}});
        EXPECT_EQ(values(channel.discreteOutput(0)), (std::vector<Value>{{static_cast<std::uint32_t>(block - 1), 3.0}}))
            << block;
    }
}
#endif

} // namespace value_extractor_test
} // namespace kestro
