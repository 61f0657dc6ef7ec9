/*
 * Checks a filter that compares one field of each MIDI event with an audio sample and sends the
 * event to output 0 if the comparison holds, or to output 1 if not. The first test runs a table of
 * fields and operators against a constant audio value; the second varies the audio inside the
 * block to show which sample an event is compared with.
 */
#include "modules/midi/MIDIComparisonFilter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <limits>

namespace kestro {
namespace midi_comparison_filter_test {

using test::MIDIDriven;
using test::Msg;
using F = MIDIComparisonFilter;

struct Case {
    const char* what;
    F::Field field;
    F::Operator op;
    double sample;
    std::vector<Msg> in;
    std::vector<Msg> filtered;
    std::vector<Msg> rejected;
};

TEST(MIDIComparisonFilterTest, ComparesTheChosenFieldWithTheAudioValue) {
    // The event's field stands left of the operator and the sample right of it. Channels count
    // from 0, being the low four bits of the status, so clock 0xF8 compares as 8 just like 0x98. A
    // bend is data2 * 128 + data1: 64 * 128 + 0 = 8192, and a data1 of 1 makes it 8193.
    // Comparisons with not-a-number are false except for "different".
    const Case cases[] = {
        {"velocity above 63.5", F::Value, F::Greater, 63.5, {{0x90, 1, 64}, {0x90, 1, 63}}, {{0x90, 1, 64}}, {{0x90, 1, 63}}},
        {"value: program change has none", F::Value, F::GreaterOrEqual, 0, {{0xC0, 5, 0}, {0xD0, 5, 0}}, {{0xD0, 5, 0}}, {{0xC0, 5, 0}}},
        {"number: pressure and bend have none", F::Number, F::GreaterOrEqual, 0,
         {{0xD0, 5, 0}, {0xE0, 5, 5}, {0xC0, 5, 0}, {0xF8, 0, 0}}, {{0xC0, 5, 0}}, {{0xD0, 5, 0}, {0xE0, 5, 5}, {0xF8, 0, 0}}},
        {"value: system messages have none", F::Value, F::GreaterOrEqual, 0, {{0xF8, 0, 0}}, {}, {{0xF8, 0, 0}}},
        {"channel of a clock is 8", F::Channel, F::Equal, 8, {{0xF8, 0, 0}, {0x98, 1, 1}, {0x97, 1, 1}},
         {{0xF8, 0, 0}, {0x98, 1, 1}}, {{0x97, 1, 1}}},
        {"centred bend is 8192", F::Value, F::Equal, 8192, {{0xE0, 0, 64}, {0xE0, 1, 64}}, {{0xE0, 0, 64}}, {{0xE0, 1, 64}}},
        {"data byte as status compares -1", F::Number, F::Less, 0, {{0x40, 1, 1}}, {{0x40, 1, 1}}, {}},
        {"less or equal", F::Number, F::LessOrEqual, 60, {{0x90, 60, 1}, {0x90, 61, 1}}, {{0x90, 60, 1}}, {{0x90, 61, 1}}},
        {"different", F::Number, F::Different, 60, {{0x90, 60, 1}, {0x90, 61, 1}}, {{0x90, 61, 1}}, {{0x90, 60, 1}}},
        {"not a number: only different passes", F::Number, F::Different, std::numeric_limits<double>::quiet_NaN(),
         {{0x90, 60, 1}}, {{0x90, 60, 1}}, {}},
    };
    for (const Case& c : cases) {
        MIDIDriven<F> m;
        m.set(F::FieldId, c.field);
        m.set(F::OperatorId, c.op);
        m.setAudio(F::ComparisonIn, c.sample);
        m.run(c.in);
        EXPECT_EQ(m.outMsgs(0), c.filtered) << c.what;
        EXPECT_EQ(m.outMsgs(1), c.rejected) << c.what;
    }
}

TEST(MIDIComparisonFilterTest, ReadsTheSampleAtEachOffsetInsideTheBlock) {
    MIDIDriven<F> m;
    m.set(F::FieldId, F::Number);
    m.set(F::OperatorId, F::Equal);
    std::vector<double> audio(MIDIDriven<F>::kBlock, 0.0);
    audio[0] = 5;
    audio[20] = 6;
    audio[63] = 7;
    m.setAudio(F::ComparisonIn, audio);
    // Offsets outside the block are held to its ends for the lookup alone: -3 reads sample 0 and
    // 4000 reads sample 63, yet both events keep their own offset on the way out. The event at 21
    // finds 0.0 instead of 6 and is rejected.
    m.run(std::vector<Msg>{{0x90, 5, 1, -3}, {0x90, 6, 1, 20}, {0x90, 7, 1, 4000}, {0x90, 6, 1, 21}});
    EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0x90, 5, 1, -3}, {0x90, 6, 1, 20}, {0x90, 7, 1, 4000}}));
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Value to use for comparison");
}

} // namespace midi_comparison_filter_test
} // namespace kestro
