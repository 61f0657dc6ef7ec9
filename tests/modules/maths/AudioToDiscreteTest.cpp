/*
 * Drives AudioToDiscrete with short signals and compares the timed events on its first output with
 * lists worked out by hand. A table covers the sampling types, and run() plays one row through a
 * new module, so no remembered value passes from row to row. The later tests keep one module
 * across several runs, because they check what it remembers after a start or a change of type.
 * Event times are absolute and go on counting from run to run. The tests are built only when
 * VORBEL_HAS_DISCRETE is set.
 */
#include "modules/maths/AudioToDiscrete.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace audio_to_discrete_test {

#if VORBEL_HAS_DISCRETE

using test::changeParameter;
using test::ModuleHarness;
using test::sameValue;
using test::TimedEvent;

// NaN equals nothing, itself included, so expected values that may be NaN are compared with
// sameValue() or std::isnan, not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest finite double. The table expects it as the event value when a plain minimum or
// maximum finds no qualifying sample and nothing was sent before.
constexpr double kLargest = 1.7976931348623157e308;

// The values are indexes into the parameter's choice list, so their order must match the list
// checked in OffersTheSevenTypesUnderOneParameter. Loops run from All to AverageIfDifferent, so a
// new type must go between these two or the loops will miss it.
enum Type : std::int32_t { All, Min, MinIfDifferent, Max, MaxIfDifferent, Average, AverageIfDifferent };

// One row of the table. For example, "minimum if different" has blocks of 4 whose minima are -0.2,
// -0.2 and 0.1: the first goes out at time 0, the second is a repeat and sends nothing, and the
// third goes out at time 8, the start of its block.
struct SamplingCase {
    const char* name;
    std::int32_t type;
    std::int32_t block;
    // The length is a whole number of blocks, since run() plays exactly this many samples and a
    // summary needs its full block.
    std::vector<double> input;          // from time 0, right after start
    std::vector<TimedEvent> expected;   // absolute times
};

// Expected events worked out by hand: the block summaries go at the first
// sample of the block they describe. conversion_reference.py works them out
// again in Python.
const SamplingCase kCases[] = {
    {"all changes, then a block starting with the last value", All, 8,
     {0, 0, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0}, {2, 0.5}, {4, 0}}},
    {"all changes skip NaN samples", All, 4, {1, kNaN, 1, 2}, {{0, 1}, {3, 2}}},
    {"all changes send -0 after 0 nothing", All, 4, {0.0, -0.0, 0.25, 0.25}, {{0, 0.0}, {2, 0.25}}},
    {"minimum by magnitude, signed", Min, 4, {0.3, -0.2, 0.2, 0.5}, {{0, -0.2}}},
    {"minimum, second block", Min, 4, {0.3, -0.2, 0.2, 0.5, -0.5, 0.2, -0.1, 0.5}, {{0, -0.2}, {4, -0.1}}},
    {"minimum of equal magnitudes: the first", Min, 4, {0.5, -0.25, 0.25, 1}, {{0, -0.25}}},
    {"minimum every block even unchanged", Min, 2, {0.5, 0.5, 0.5, 0.5}, {{0, 0.5}, {2, 0.5}}},
    {"minimum with no magnitude below the largest double", Min, 4, {kInf, -kInf, kNaN, kInf}, {{0, kLargest}}},
    {"minimum skips NaN", Min, 4, {kNaN, 0.75, -0.5, kNaN}, {{0, -0.5}}},
    {"minimum if different", MinIfDifferent, 4,
     {0.3, -0.2, 0.2, 0.5, 0.5, -0.2, 0.4, 0.2, 0.1, 0.5, 0.5, 0.5}, {{0, -0.2}, {8, 0.1}}},
    {"minimum if different with nothing qualifying", MinIfDifferent, 4, {kInf, kInf, kInf, kInf}, {}},
    {"maximum by magnitude, signed", Max, 4, {0.3, -0.7, 0.7, 0.1}, {{0, -0.7}}},
    {"maximum, second block", Max, 4, {0.3, -0.7, 0.7, 0.1, -0.5, 0.2, -0.1, 0}, {{0, -0.7}, {4, -0.5}}},
    {"maximum of an all-zero block sends the largest double", Max, 4, {0, 0, 0, 0}, {{0, kLargest}}},
    {"maximum of zeros keeps the value last sent", Max, 2, {0.5, 0.25, 0, 0}, {{0, 0.5}, {2, 0.5}}},
    {"maximum counts infinity", Max, 4, {1, -kInf, kNaN, kInf}, {{0, -kInf}}},
    {"maximum if different of an all-zero block sends nothing", MaxIfDifferent, 4, {0, 0, 0, 0}, {}},
    {"maximum if different", MaxIfDifferent, 2, {0.5, -0.25, 0.5, 0.25, -1, 0}, {{0, 0.5}, {4, -1}}},
    {"average", Average, 4, {1, 2, 3, 6, 0, 0, 0, 0}, {{0, 3}, {4, 0}}},
    {"average every block even unchanged", Average, 2, {0.5, 0.5, 0.5, 0.5}, {{0, 0.5}, {2, 0.5}}},
    {"average over a NaN is NaN", Average, 2, {kNaN, 1}, {{0, kNaN}}},
    {"average of samples whose sum overflows", Average, 4,
     {8.98846567431158e+307, 8.98846567431158e+307, 8.98846567431158e+307, 8.98846567431158e+307},
     {{0, 8.98846567431158e+307}}},
    {"average of the largest doubles, one negated", Average, 4, {kLargest, kLargest, -kLargest, 0},
     {{0, 4.4942328371557893e+307}}},
    {"average of large samples and minus infinity", Average, 4, {kLargest, kLargest, -kInf, 0}, {{0, -kInf}}},
    {"average if different of a constant: once", AverageIfDifferent, 2,
     {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.5, 0.5}, {{0, 0.25}, {6, 0.5}}},
    {"average if different never sends NaN", AverageIfDifferent, 2, {kNaN, 1, 0.5, 0.5}, {{2, 0.5}}},
};

// Plays one row from time 0 on a fresh module and returns the events of output 0. The type is set
// before the first block, so no event of the default type gets in.
std::vector<TimedEvent> run(const SamplingCase& c) {
    AudioToDiscrete module;
    ModuleHarness harness(module, c.block);
    // The expected times of the summaries are multiples of the block size, so they hold only if
    // the harness really uses the size asked for.
    EXPECT_EQ(harness.dspInfo().bufferSize, c.block) << c.name;
    changeParameter(module, AudioToDiscrete::SamplingTypeId, c.type);
    harness.setInput(0, c.input);
    return harness.runBlocks(c.input.size()).events[0];
}

TEST(AudioToDiscreteTest, EachSamplingTypeSendsItsEvents) {
    for (const SamplingCase& c : kCases) {
        const std::vector<TimedEvent> got = run(c);
        // Fatal, because the loop below indexes both lists by the length of one. A wrong count
        // therefore also ends the test before the remaining rows.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].time, c.expected[i].time) << c.name << ", event " << i;
            EXPECT_TRUE(sameValue(got[i].value, c.expected[i].value))
                << c.name << ", event " << i << ": " << got[i].value;
            EXPECT_EQ(got[i].kind, DiscreteEvent::kValue) << c.name;
        }
    }
}

TEST(AudioToDiscreteTest, AnUnconnectedInputSendsNothingInAnyType) {
    // No input is set, which differs from a connected input of zeros: there "All" would send a 0
    // at time 0, and "Max" the largest double. Three blocks are run, so a late event would show
    // too.
    for (std::int32_t type = All; type <= AverageIfDifferent; ++type) {
        AudioToDiscrete module;
        ModuleHarness harness(module, 4);
        changeParameter(module, AudioToDiscrete::SamplingTypeId, type);
        EXPECT_TRUE(harness.runBlocks(12).events[0].empty()) << type;
    }
}

// A type index the list lacks (from a hand-edited layout, say) sends
// nothing rather than reading past the list.
TEST(AudioToDiscreteTest, ATypeOutsideTheListSendsNothing) {
    // The values lie just below the list, just past its last index 6, and beyond the 32-bit
    // integer range. The parameter takes a double, so each can be stored.
    for (double type : {-1.0, 7.0, 1e12, kNaN}) {
        AudioToDiscrete module;
        ModuleHarness harness(module, 4);
        changeParameter(module, AudioToDiscrete::SamplingTypeId, type);
        // Each sample differs from the one before, so "All" sends four events here, which tells a
        // fallback to index 0 from silence.
        harness.setInput(0, {0.5, -0.5, 0.25, 1});
        const std::vector<TimedEvent> got = harness.runBlocks(4).events[0];
        // NaN reads as index 0, "All Changes".
        EXPECT_EQ(got.size(), std::isnan(type) ? 4u : 0u) << type;
    }
}

TEST(AudioToDiscreteTest, OffersTheSevenTypesUnderOneParameter) {
    AudioToDiscrete module;
    Parameter* p = module.getParameter(AudioToDiscrete::SamplingTypeId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Sampling Type");
    const ChoiceList expected = {"All Changes",
                                 "Minimum Value of Each Buffer",
                                 "Minimum Value of Each Buffer If Different",
                                 "Maximum Value of Each Buffer",
                                 "Maximum Value of Each Buffer If Different",
                                 "Average Value of Each Buffer",
                                 "Average Value of Each Buffer If Different"};
    EXPECT_EQ(p->getChoices(), expected);
    // Starts at a value that is no valid type, so the check below passes only if getValue() writes
    // the default.
    std::int32_t type = -1;
    p->getValue(type);
    EXPECT_EQ(type, All);
    EXPECT_EQ(module.getTypeId(), "com.kestro.discrete.AudioToDiscrete");
}

// Start forgets the value last sent; a change of type keeps it.
TEST(AudioToDiscreteTest, StartResendsAndATypeChangeRemembers) {
    AudioToDiscrete module;
    ModuleHarness harness(module, 4);
    // Sixteen samples cover the four blocks run below, so the input never drops to zero, which
    // would count as a change.
    harness.setConstantInput(0, 0.5, 16);
    EXPECT_EQ(harness.runBlocks(4).events[0].size(), 1u);
    EXPECT_TRUE(harness.runBlocks(4).events[0].empty());
    module.start();
    const std::vector<TimedEvent> again = harness.runBlocks(4).events[0];
    ASSERT_EQ(again.size(), 1u);
    // The harness clock has gone through two blocks of 4. start() clears the remembered value but
    // does not turn the time back to 0.
    EXPECT_EQ(again[0].time, 8u);
    EXPECT_EQ(again[0].value, 0.5);
    changeParameter(module, AudioToDiscrete::SamplingTypeId, AverageIfDifferent);
    // The average of this block is 0.5, equal to the value "All" sent last. Silence shows that the
    // types share one remembered value.
    EXPECT_TRUE(harness.runBlocks(4).events[0].empty());
}

// "Average" sends the NaN average of a block holding a NaN; a type that
// compares with the last value, chosen then, still sends the next number
// once and then only changes.
TEST(AudioToDiscreteTest, ATypeChosenAfterANaNAverageSendsTheNextValue) {
    // Only the types that compare with the last value are listed; the plain summaries send in
    // every block, so they would give three events below instead of two. A remembered NaN is the
    // danger: < and > against it are false for any number, so a test built on them would never
    // send again.
    for (const std::int32_t type : {All, MinIfDifferent, MaxIfDifferent, AverageIfDifferent}) {
        SCOPED_TRACE(type);
        AudioToDiscrete module;
        ModuleHarness harness(module, 2);
        changeParameter(module, AudioToDiscrete::SamplingTypeId, Average);
        // Changes fall on block starts only, so the same times suit all four types: {NaN, 1}
        // averages to NaN, 0.5 goes out at time 2, its repeat at time 4 sends nothing, and 0.25
        // goes out at time 6.
        harness.setInput(0, {kNaN, 1, 0.5, 0.5, 0.5, 0.5, 0.25, 0.25});
        const std::vector<TimedEvent> first = harness.runBlocks(2).events[0];
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(std::isnan(first[0].value));
        changeParameter(module, AudioToDiscrete::SamplingTypeId, type);
        const std::vector<TimedEvent> got = harness.runBlocks(6).events[0];
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].time, 2u);
        EXPECT_EQ(got[0].value, 0.5);
        EXPECT_EQ(got[1].time, 6u);
        EXPECT_EQ(got[1].value, 0.25);
    }
}

// An event on every sample of a large block (the sign flips each sample)
// after a quiet first block: nothing is allocated in any type.
TEST(AudioToDiscreteTest, AnEventOnEverySampleAllocatesNothing) {
    constexpr std::int32_t kBurstBlock = 4096;
    // Three blocks: a quiet one, the burst checked for allocation, and one more burst for the
    // count of events. Starting the burst only in the second block means that storage grown on
    // demand in the first would not be large enough.
    std::vector<double> signal(3 * kBurstBlock, 0.0);
    for (std::size_t i = kBurstBlock; i < signal.size(); ++i)
        signal[i] = i % 2 == 0 ? 1.0 : -1.0;
    for (std::int32_t type = All; type <= AverageIfDifferent; ++type) {
        AudioToDiscrete module;
        ModuleHarness harness(module, kBurstBlock);
        changeParameter(module, AudioToDiscrete::SamplingTypeId, type);
        harness.setInput(0, signal);
        SCOPED_TRACE(type);
        test::expectSecondBlockAllocatesNothing(harness);
        // Shows that the signal really makes one event per sample. The first sample counts too:
        // the block before ends on an odd index with -1 and this one starts on an even index with
        // 1. The other types send at most one event per block, so the count applies to "All"
        // alone.
        if (type == All) {
            EXPECT_EQ(harness.runBlocks(kBurstBlock).events[0].size(), static_cast<std::size_t>(kBurstBlock));
        }
    }
}

#endif

} // namespace audio_to_discrete_test
} // namespace kestro
