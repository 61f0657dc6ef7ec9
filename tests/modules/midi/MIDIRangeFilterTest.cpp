/*
 * Sends short message lists through six filters whose parameters 0 and 1 bound a value, and
 * compares what leaves output 0 (inside the range) and output 1 (rejected). Most checks are rows
 * of a table handed to runMIDICases. The remaining ones drive a module by hand: set parameters,
 * run one block, then read the outputs.
 */
#include "modules/midi/MIDIAftertouchPressureFilter.h"
#include "modules/midi/MIDICCValueFilter.h"
#include "modules/midi/MIDIChannelPressurePressureFilter.h"
#include "modules/midi/MIDINoteFilterRange.h"
#include "modules/midi/MIDINoteVelocityFilter.h"
#include "modules/midi/MIDIPitchbendValueFilter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

namespace kestro {
namespace midi_range_filter_test {

using test::MIDIDriven;
using test::Msg;
using test::runMIDICases;

// Both bounds belong to the range, and a minimum above the maximum acts as the same range swapped:
// 100 and 20 pass 20 to 100. In the velocity cases with range 1 to 95, note 68 starts at 100 and
// is rejected, so its release of 50 is rejected too, although 50 lies inside.
TEST(MIDIRangeFilterTest, ValuesInsideTheRangePassEndsIncluded) {
    // Each row holds a name, parameter settings as id and value, the input, then the messages
    // expected on outputs 0 and 1. In the last row 130 is compared as 130 & 127 = 2, yet the
    // message leaves with its 130 unchanged.
    runMIDICases<MIDICCValueFilter>({
        {"defaults pass every controller, reject the rest", {{0, 0}, {1, 127}}, {{0xB0, 1, 0}, {0xB5, 1, 127}, {0x90, 1, 1}},
         {{0xB0, 1, 0}, {0xB5, 1, 127}}, {{0x90, 1, 1}}},
        {"64 only", {{0, 64}, {1, 64}}, {{0xB0, 1, 64}, {0xB0, 1, 63}, {0xB0, 1, 65}, {0x90, 1, 64}}, {{0xB0, 1, 64}},
         {{0xB0, 1, 63}, {0xB0, 1, 65}, {0x90, 1, 64}}},
        {"min above max swaps", {{0, 100}, {1, 20}}, {{0xB0, 1, 20}, {0xB0, 1, 100}, {0xB0, 1, 19}, {0xB0, 1, 101}},
         {{0xB0, 1, 20}, {0xB0, 1, 100}}, {{0xB0, 1, 19}, {0xB0, 1, 101}}},
        {"value byte masked", {{0, 2}, {1, 2}}, {{0xB0, 1, 130}}, {{0xB0, 1, 130}}, {}},
    });
    // A note-off goes where its note-on went; one of no note held here goes by its own velocity.
    runMIDICases<MIDINoteVelocityFilter>({
        {"offs of velocity 0 follow their note-on", {{0, 1}, {1, 127}},
         {{0x90, 60, 100}, {0x90, 60, 0}, {0x90, 61, 100}, {0x80, 61, 0}, {0x80, 60, 0}},
         {{0x90, 60, 100}, {0x90, 60, 0}, {0x90, 61, 100}, {0x80, 61, 0}}, {{0x80, 60, 0}}},
        {"release velocities follow their note-on", {{0, 1}, {1, 95}},
         {{0x90, 62, 50}, {0x80, 62, 120}, {0x90, 68, 100}, {0x80, 68, 50}},
         {{0x90, 62, 50}, {0x80, 62, 120}}, {{0x90, 68, 100}, {0x80, 68, 50}}},
        {"offs of no held note by their velocity", {{0, 1}, {1, 95}},
         {{0x80, 65, 50}, {0x80, 66, 0}, {0x90, 62, 50}, {0x81, 62, 0}, {0x90, 62, 0}},
         {{0x80, 65, 50}, {0x90, 62, 50}, {0x90, 62, 0}}, {{0x80, 66, 0}, {0x81, 62, 0}}},
    });
    // Channel pressure has its value in the first data byte, so 15 passes and the 99 after it
    // plays no part.
    runMIDICases<MIDIChannelPressurePressureFilter>({
        {"data byte 1", {{0, 10}, {1, 20}}, {{0xD0, 15, 99}, {0xD0, 25, 15}}, {{0xD0, 15, 99}}, {{0xD0, 25, 15}}},
    });
    // Here the first data byte is the note and the second the pressure, so the 99 must not count
    // against the range.
    runMIDICases<MIDIAftertouchPressureFilter>({
        {"data byte 2", {{0, 10}, {1, 20}}, {{0xA0, 99, 15}, {0xA0, 15, 25}}, {{0xA0, 99, 15}}, {{0xA0, 15, 25}}},
    });
    // The two bytes form data1 + 128 * data2: 0x00, 0x40 gives 8192, and 0x7F, 0x7F gives 16383.
    // An unmasked 0x80 in the second byte gives 16384, one above the highest bound.
    runMIDICases<MIDIPitchbendValueFilter>({
        {"centre in 8000..9000", {{0, 8000}, {1, 9000}}, {{0xE0, 0x00, 0x40}, {0xE0, 0x00, 0x00}}, {{0xE0, 0x00, 0x40}},
         {{0xE0, 0x00, 0x00}}},
        {"a byte with bit 7 set is above every range", {{0, 0}, {1, 16383}}, {{0xE0, 0x00, 0x80}, {0xE0, 0x7F, 0x7F}},
         {{0xE0, 0x7F, 0x7F}}, {{0xE0, 0x00, 0x80}}},
    });
}

TEST(MIDIRangeFilterTest, NoteRangeHasASwitchForOtherMessages) {
    runMIDICases<MIDINoteFilterRange>({
        {"60 to 72", {{0, 60}, {1, 72}}, {{0x90, 59, 1}, {0x90, 60, 1}, {0x90, 72, 1}, {0x90, 73, 1}, {0x80, 73, 0}, {0xB0, 1, 1}},
         {{0x90, 60, 1}, {0x90, 72, 1}, {0xB0, 1, 1}}, {{0x90, 59, 1}, {0x90, 73, 1}, {0x80, 73, 0}}},
    });
    MIDIDriven<MIDINoteFilterRange> m;
    // With the switch on, the controller message moves from output 0 to output 1, while a note
    // inside the default bounds still passes.
    m.set(MIDINoteFilterRange::OthersToRejectedId, 1);
    m.run(std::vector<Msg>{{0xB0, 1, 1}, {0x90, 1, 1}});
    EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0x90, 1, 1}}));
    EXPECT_EQ(m.outMsgs(1), (std::vector<Msg>{{0xB0, 1, 1}}));
    EXPECT_EQ(m.getParameter(0)->getChoices()[60], "C5 Note: 60");
    std::string list;
    EXPECT_TRUE(m.getParameter(0)->getProperty("cachedChoiceName", list));
    EXPECT_EQ(list, "MIDINotes");
}

TEST(MIDIRangeFilterTest, BoundsFromALayoutAreClampedToTheirRange) {
    MIDIDriven<MIDICCValueFilter> m;
    // As a layout sets them: stored without the module's reaction, then all reported.
    m.setParameter(0, std::string("-50"));
    m.setParameter(1, std::string("300"));
    m.parameterChanged(ParamAllChanged, nullptr);
    // Values 0 and 127 must both pass. Cutting the stored bounds to seven bits instead would give
    // 78 and 44, a range that rejects both.
    m.run(std::vector<Msg>{{0xB0, 1, 0}, {0xB0, 1, 127}});
    EXPECT_EQ(m.outMsgs(0).size(), 2u);
}

} // namespace midi_range_filter_test
} // namespace kestro
