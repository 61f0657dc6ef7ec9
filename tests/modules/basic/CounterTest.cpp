/*
 * Checks a module that counts samples, steps a counter once per period and wraps it from an upper
 * to a lower bound. The audio and event tables build a new module and harness per run, set both
 * bounds, feed the period into input 0 and the reset into input 1, and compare output 0 with a
 * prepared list, once in blocks and once a sample at a time. The count starts at 0, outside the
 * default range of 1 to 16, so many lists open below Min. Sample and event inputs follow different
 * reset rules, so expectations do not carry over from one table to the other.
 */
#include "modules/basic/Counter.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kestro {
namespace counter_test {

using test::changeParameter;
using test::ModuleHarness;

// Several expectations depend on this length: with period 4 a block holds four steps, which takes
// the count from 0 to 4 and later from 10 to 14. The case with period 2 and then 8 also picks up
// its second value at sample 16 because of it.
constexpr std::int32_t kBlock = 16;
constexpr double kFloatMax = 3.4028234663852886e38;
// Serves as input only. NaN compares unequal to itself, so it could not stand in an expected list.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Signal = std::vector<double>;

Signal constant(std::size_t n, double v) { return Signal(n, v); }

// A vector shorter than n comes back whole, because the length is clamped before the iterator is
// moved.
Signal head(const Signal& v, std::size_t n) {
    return Signal(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

// The first n samples of the output, in blocks.
Signal blocks(ModuleHarness& harness, std::size_t n) { return harness.runBlocks(n).samples[0]; }

// The id has to belong to an existing parameter, since the pointer is used directly. Bounds are
// read as doubles, so a fractional value would show up unrounded here.
double parameterValue(Vorbel& module, std::int32_t id) {
    double v = 0;
    module.getParameter(id)->getValue(v);
    return v;
}

TEST(CounterTest, PortsParametersAndCapabilities) {
    struct Case {
        int flag;
        const char* typeId;
        PortKind kind;
    };
    // The constructor flag selects the port kind and the type id that goes with it: 0 for sample
    // ports, 1 for discrete ones. The second row is added only in builds that have discrete
    // support.
    std::vector<Case> cases = {{0, "com.kestro.Counter", PortKind::Sample}};
#if VORBEL_HAS_DISCRETE
    cases.push_back({1, "com.kestro.discrete.Counter", PortKind::Discrete});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        Counter module(c.flag);
        ModuleHarness harness(module, kBlock);
        EXPECT_EQ(module.getTypeId(), c.typeId);
        EXPECT_EQ(module.getTypeName(), "Counter");
        EXPECT_TRUE(module.hasCapabilities(CapSampleMode));
        EXPECT_FALSE(module.hasCapabilities(CapRandomize));
        EXPECT_TRUE(module.hasCapabilities(CapMIDIControl | CapProcessingMode | CapPresets | CapOffline));
        const auto& in = module.getChannels(DirectionInput);
        const auto& out = module.getChannels(DirectionOutput);
        ASSERT_EQ(in.size(), 2u);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(in[0].kind, c.kind);
        EXPECT_EQ(out[0].kind, c.kind);
        EXPECT_EQ(in[0].name, "Number of samples to increment at");
        EXPECT_EQ(in[1].name, "Reset Trigger Input");
        EXPECT_EQ(out[0].name, "Counter Value");

        const char* const names[] = {"Min Value", "Max Value"};
        const double defaults[] = {1.0, 16.0};
        for (std::int32_t id = 0; id < 2; ++id) {
            Parameter* p = module.getParameter(id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->getName(), names[id]);
            EXPECT_EQ(p->getGuiKind(), GuiTextBox);
            EXPECT_FALSE(p->isExported());
            EXPECT_TRUE(p->getFlagB());
            EXPECT_EQ(p->getMin(), -kFloatMax);
            EXPECT_EQ(p->getMax(), kFloatMax);
            EXPECT_EQ(p->getStep(), 0.01);
            EXPECT_EQ(p->getPrecision(), 0);
            EXPECT_EQ(parameterValue(module, id), defaults[id]);
        }
        EXPECT_EQ(module.getCount(), 0) << "initialisation leaves the count at 0";
    }
}

// One row of the audio table. The length of the chosen expected list also decides how many samples
// are run, an empty resets signal leaves input 1 unset, and an empty expectedOneSample means both
// ways of running must agree.
struct AudioCase {
    const char* name;
    double min;
    double max;
    Signal periods;
    Signal resets;
    Signal expected;          // blocks of 16
    Signal expectedOneSample; // when it differs
};

// The index must stay below 64, as operator[] does not check it.
Signal withResetAt(std::size_t at, double value) {
    Signal v(64, 0);
    v[at] = value;
    return v;
}

// Shows when the period input is looked at: with blocks of 16 the second value is first seen at
// sample 16, but at sample 1 when running one sample at a time.
Signal firstSampleOnly(double first, double rest) {
    Signal v(64, rest);
    v[0] = first;
    return v;
}

// A step falls on the last sample of a period, so period 4 first shows 1 at sample 3. Reaching Max
// is allowed; the step after it goes to Min, as in 3, 3, 1 for the range 1 to 3.
TEST(CounterTest, AudioCountsEveryPeriodAndWraps) {
    // With sample input, 1.0 and 1.5 reset while 0.9, 2.0, -1.5 and NaN do not. The reset sample
    // itself is not counted into the new period: with period 3 and a reset at 7 the output is 1 at
    // samples 7 to 9 and 2 at 10. For the negative range the starting 0 is already above Max, so
    // the first step lands on Min, -3.
    const AudioCase cases[] = {
        {"fresh module, period 4", 1, 16, constant(64, 4), {}, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4}, {}},
        {"Min 1, Max 3, period 2", 1, 3, constant(64, 2), {}, {0, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3}, {}},
        {"period 2.9 counts as 2", 1, 3, constant(64, 2.9), {}, {0, 1, 1, 2, 2, 3, 3, 1, 1}, {}},
        {"period 0 keeps the last period (1)", 1, 16, constant(64, 0), {}, {1, 2, 3, 4, 5, 6}, {}},
        {"negative period keeps the last period", 1, 16, constant(64, -3), {}, {1, 2, 3, 4, 5}, {}},
        {"only the block's first period sample counts", 1, 16, firstSampleOnly(2, 8), {},
         {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 9},
         {0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"reset of 1.5", 1, 16, constant(64, 3), withResetAt(7, 1.5), {0, 0, 1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 2, 3}, {}},
        {"reset of 1.0", 5, 16, constant(64, 3), withResetAt(4, 1), {0, 0, 1, 1, 5, 5, 5, 6}, {}},
        {"2.0 does not reset", 1, 16, constant(64, 3), withResetAt(7, 2), {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4}, {}},
        {"0.9 does not reset", 1, 16, constant(64, 3), withResetAt(7, 0.9), {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4}, {}},
        {"-1.5 does not reset", 1, 16, constant(64, 3), withResetAt(7, -1.5), {0, 0, 1, 1, 1, 2, 2, 2, 3}, {}},
        {"a reset on a step sample restarts the period", 1, 16, constant(64, 2), withResetAt(3, 1),
         {0, 1, 1, 1, 1, 2, 2}, {}},
        {"negative range", -3, -1, constant(64, 1), {}, {-3, -2, -1, -3, -2, -1}, {}},
        {"a huge period saturates and never steps", 1, 16, constant(64, 3e9), {}, Signal(32, 0), {}},
        {"a NaN period keeps the last period", 1, 16, firstSampleOnly(2, kNaN),  {},
         {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10}, {}},
        {"a NaN reset does not reset", 1, 16, constant(64, 3), withResetAt(7, kNaN), {0, 0, 1, 1, 1, 2, 2, 2, 3}, {}},
    };
    for (const AudioCase& c : cases) {
        // The module and harness are created inside this loop, so the count and the samples
        // already elapsed from the block run cannot reach the one-sample run.
        for (const bool oneSample : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oneSample ? ", one sample at a time" : ""));
            Counter module;
            ModuleHarness harness(module, kBlock);
            // Set the bounds as a link would, without moving the count.
            module.setParameter(module.getParameter(0), c.min);
            module.setParameter(module.getParameter(1), c.max);
            // Unlike changeParameter on a single bound, this general announcement leaves the count
            // at 0 even when Min is higher. The "reset of 1.0" case needs that: with Min 5 it
            // still expects 0, 0, 1, 1 before the reset jumps to 5.
            module.parameterChanged(ParamAllChanged, nullptr);
            harness.setInput(0, c.periods);
            if (!c.resets.empty())
                harness.setInput(1, c.resets);
            const Signal& expected = oneSample && !c.expectedOneSample.empty() ? c.expectedOneSample : c.expected;
            // Running singly makes each sample the start of its own block. With period 2 and then
            // 8, the count therefore first steps at sample 7, while the block run steps on every
            // second sample up to 15 and next at 23.
            const Signal out =
                oneSample ? harness.runSamples(expected.size()).samples[0] : blocks(harness, expected.size());
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(CounterTest, MinAboveMaxHoldsAtMin) {
    Counter module;
    ModuleHarness harness(module, kBlock);
    module.setParameter(module.getParameter(0), 5.0);
    module.setParameter(module.getParameter(1), 2.0);
    module.parameterChanged(ParamAllChanged, nullptr);
    harness.setInput(0, constant(64, 1));
    // The count climbs normally from 0 until it reaches Max, 2. From then on it is at or above Max
    // on each step and is sent to Min, 5, which is above Max again, so it stays there.
    EXPECT_EQ(blocks(harness, 6), (Signal{1, 2, 5, 5, 5, 5}));
}

TEST(CounterTest, BoundChangesMoveTheCountAtOnce) {
    Counter module;
    ModuleHarness harness(module, kBlock);
    harness.setInput(0, constant(64, 4));
    EXPECT_EQ(blocks(harness, kBlock).back(), 4);

    // A change announced for one bound pulls the count into range immediately, without waiting for
    // a step or a block.
    changeParameter(module, 0, 10);  // above the count
    EXPECT_EQ(module.getCount(), 10);
    // The whole block is run although five samples are compared. Its steps at samples 3, 7, 11 and
    // 15 bring the count from 10 to 14, which the next check relies on.
    EXPECT_EQ(head(blocks(harness, kBlock), 5), (Signal{10, 10, 10, 11, 11}));

    EXPECT_EQ(module.getCount(), 14);
    changeParameter(module, 1, 10);  // below the count
    EXPECT_EQ(module.getCount(), 10);

    // 10 already lies inside 3 to 40, so widening the range must leave it alone.
    changeParameter(module, 0, 3);  // neither moves it
    changeParameter(module, 1, 40);
    EXPECT_EQ(module.getCount(), 10);
    EXPECT_EQ(blocks(harness, 1)[0], 10);
}

TEST(CounterTest, BoundsReadAsIntegers) {
    Counter module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 0, 2.4);
    changeParameter(module, 1, 3.6);
    harness.setInput(0, constant(64, 1));
    // Both bounds are rounded to the nearest integer, 2.4 to 2 and 3.6 to 4. Setting Min lifts the
    // count from 0 to 2 before any audio runs, so the first step shows 3; truncating Max would
    // have wrapped after 3 instead of 4.
    EXPECT_EQ(blocks(harness, 6), (Signal{3, 4, 2, 3, 4, 2}));
}

TEST(CounterTest, OSCMethodsSetTheBoundsFromIntegersOnly) {
    Counter module;
    ModuleHarness harness(module, kBlock);
    std::vector<std::string> names;
    module.getOSCMethods(names);
    // Only the last two entries are checked, which leaves room for other methods listed before
    // them. The size check must stop the test, because the index below would wrap around on a
    // shorter list.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "min_set");
    EXPECT_EQ(names.back(), "max_set");
    std::string help;
    EXPECT_TRUE(module.getOSCMethodHelp("min_set", help));
    EXPECT_EQ(help, "Set the min value:\n[int]");
    EXPECT_TRUE(module.getOSCMethodHelp("max_set", help));
    EXPECT_EQ(help, "Set the max value:\n[int]");
    EXPECT_FALSE(module.getOSCMethodHelp("range_set", help));

    auto intArgument = [](std::int32_t v) {
        OSCArgument a;
        a.type = OSCArgument::Int32;
        a.intValue = v;
        return a;
    };
    OSCArgument floatArgument;
    floatArgument.type = OSCArgument::Float;
    floatArgument.floatValue = 9.0f;
    OSCArgument textArgument;
    textArgument.type = OSCArgument::String;
    textArgument.stringValue = "9";

    module.handleOSCMessage("/layout/Counter_1/min_set", {intArgument(5)});
    EXPECT_EQ(parameterValue(module, 0), 5.0);
    EXPECT_EQ(module.getCount(), 5) << "announced, so the count follows";
    // The first argument decides: 7 is taken and the float after it is ignored.
    module.handleOSCMessage("/layout/Counter_1/max_set", {intArgument(7), floatArgument});
    EXPECT_EQ(parameterValue(module, 1), 7.0);

    // None of these four messages may change a bound: a float, a string, an empty argument list,
    // and a method name that merely begins with min_set. The values 5 and 7 from above must
    // survive.
    module.handleOSCMessage("/layout/Counter_1/min_set", {floatArgument});
    module.handleOSCMessage("/layout/Counter_1/min_set", {textArgument});
    module.handleOSCMessage("/layout/Counter_1/max_set", {});
    module.handleOSCMessage("/layout/Counter_1/min_sets", {intArgument(1)});
    EXPECT_EQ(parameterValue(module, 0), 5.0);
    EXPECT_EQ(parameterValue(module, 1), 7.0);
}

TEST(CounterTest, NoAllocationWhileProcessingAudio) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Counter module;
    ModuleHarness harness(module, kBlock);
    harness.setInput(0, constant(256, 2));
    // Sample 40 lies in the third block, inside the counted span, so the reset path is measured
    // along with ordinary stepping.
    harness.setInput(1, withResetAt(40, 1));
    harness.pullBlock();
    // Created after one block has been pulled, so that memory set up on first use is not counted.
    test::AllocationCounter counter;
    for (int b = 0; b < 10; ++b)
        harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

#if VORBEL_HAS_DISCRETE

using test::EventPlayer;
using test::TimedEvent;

TimedEvent eventAt(std::uint64_t time, double value, std::int32_t kind = DiscreteEvent::kValue) {
    return TimedEvent{time, value, kind};
}

struct Step {
    std::uint64_t time;
    double value;
};

// One row of the event table. Unlike audio, the output holds an entry only where the count steps
// or is reset, so expected lists times and values, not one value per sample.
struct DiscreteCase {
    const char* name;
    double min;
    double max;
    std::vector<TimedEvent> periods;
    std::vector<TimedEvent> resets;
    std::vector<Step> expected;  // over three blocks of 16
};

// Period 3 steps at 2, 5, 8 and so on up to 47, which makes 16 events with values 1 to 16. The
// range 1 to 16 is used up exactly, without a wrap.
std::vector<Step> everyThirdFromTwo() {
    std::vector<Step> steps;
    for (std::uint64_t k = 0; 2 + 3 * k < 48; ++k)
        steps.push_back({2 + 3 * k, static_cast<double>(k % 16 + 1)});
    return steps;
}

// A reset at 6 to 7, then steps every other sample from 7: 8, 9, 7, ...
std::vector<Step> resetAtSixThenCycle() {
    std::vector<Step> steps = {{1, 1}, {3, 2}, {5, 3}, {6, 7}};
    const double cycle[] = {8, 9, 7};
    for (std::uint64_t t = 7, k = 0; t < 48; t += 2, ++k)
        steps.push_back({t, cycle[k % 3]});
    return steps;
}

// Models period 1 from a count of 0. With first 5 and bounds 1 and 3 it gives 1 at sample 5, then
// 2, 3, and 1 again at 8.
std::vector<Step> everySampleFrom(std::uint64_t first, std::int32_t lower, std::int32_t upper) {
    std::vector<Step> steps;
    std::int32_t c = 0;
    for (std::uint64_t t = first; t < 48; ++t) {
        c = c < upper ? c + 1 : lower;
        steps.push_back({t, static_cast<double>(c)});
    }
    return steps;
}

// Event resets differ from sample resets: any magnitude of at least one counts, so -2 and 1e300
// reset. The reset's own sample is also the first of the new period, so with period 10 a reset at
// 12 steps next at 21, not 22.
TEST(CounterTest, DiscreteEmitsStepsAndResets) {
    // Samples are counted even before a period is known. When period 4 arrives at 20 the count is
    // overdue and steps on that sample, then at 24, 28 and so on. Until then resets have no
    // effect, which is why a period event of another kind leaves the output empty even with a
    // reset at 4.
    const DiscreteCase cases[] = {
        {"period 3 at the start", 1, 16, {eventAt(0, 3)}, {}, everyThirdFromTwo()},
        {"resets are ignored before the first period; a late period steps at once", 1, 16,
         {eventAt(20, 4)}, {eventAt(2, 1)}, {{20, 1}, {24, 2}, {28, 3}, {32, 4}, {36, 5}, {40, 6}, {44, 7}}},
        {"reset values below one in magnitude do nothing", 1, 16, {eventAt(0, 10)},
         {eventAt(3, 0), eventAt(4, 0.5), eventAt(12, 1), eventAt(30, -2)},
         {{9, 1}, {12, 1}, {21, 2}, {30, 1}, {39, 2}}},
        {"the reset's own sample starts the next period", 7, 9, {eventAt(0, 2)}, {eventAt(6, 1)},
         resetAtSixThenCycle()},
        {"period below one steps on every sample", 1, 3, {eventAt(5, 0)}, {}, everySampleFrom(5, 1, 3)},
        {"a period event that is not a value is ignored", 1, 16, {eventAt(0, 3, 2)}, {eventAt(4, 1)}, {}},
        {"a reset of another kind counts", 4, 16, {eventAt(0, 100)}, {eventAt(9, 1, 2)}, {{9, 4}}},
        {"period and reset at one offset: the reset wins that sample", 1, 16, {eventAt(17, 5)}, {eventAt(17, 1)},
         {{17, 1}, {21, 2}, {26, 3}, {31, 4}, {36, 5}, {41, 6}, {46, 7}}},
        {"a huge period never steps; a huge reset resets, a NaN one does not", 2, 16, {eventAt(0, 1e300)},
         {eventAt(5, 1e300), eventAt(9, kNaN)}, {{5, 2}}},
    };
    for (const DiscreteCase& c : cases) {
        for (const bool oneSample : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oneSample ? ", one sample at a time" : ""));
            Counter module(1);
            // Declared before the harness, so the players are destroyed after it.
            EventPlayer periods(c.periods), resets(c.resets);
            ModuleHarness harness(module, kBlock);
            periods.playInto(harness.context(), module, 0);
            resets.playInto(harness.context(), module, 1);
            module.setParameter(module.getParameter(0), c.min);
            module.setParameter(module.getParameter(1), c.max);
            module.parameterChanged(ParamAllChanged, nullptr);
            const std::vector<TimedEvent> out =
                oneSample ? test::pullEventSamples(module, 0, 0, 3 * kBlock) : harness.runBlocks(3 * kBlock).events[0];
            // The loop below indexes the expected list by the output's position, so a differing
            // size has to end the test here.
            ASSERT_EQ(out.size(), c.expected.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                EXPECT_EQ(out[i].time, c.expected[i].time) << i;
                EXPECT_EQ(out[i].value, c.expected[i].value) << i;
                EXPECT_EQ(out[i].kind, DiscreteEvent::kValue) << i;
            }
        }
    }
}

// Period 0 steps on every sample, the reset's own sample too, so a reset
// meets a step on its sample; resets on the first and last samples of blocks
// of 64 and 256. A reader sees one event a sample, that sample's final count,
// whatever the block size: a block of 64 once overflowed to 65 and lost one.
TEST(CounterTest, DiscreteResetAndStepOnOneSampleGiveOneEvent) {
    constexpr std::int32_t kLower = 10;
    constexpr std::uint64_t kLength = 512;
    const std::vector<TimedEvent> resets = {eventAt(0, 1),   eventAt(63, 1),  eventAt(64, 1), eventAt(200, 1),
                                            eventAt(255, 1), eventAt(256, 1), eventAt(511, 1)};
    using Timeline = std::vector<std::pair<std::uint64_t, double>>;  // time, count
    Timeline expected;
    std::uint64_t lastReset = 0;
    for (std::uint64_t t = 0; t < kLength; ++t) {
        for (const TimedEvent& r : resets)
            if (r.time == t)
                lastReset = t;
        // A reset sets 10 and the step on the same sample makes it 11, so the sample of a reset
        // expects 11 and each later one adds 1. At 199, with the last reset at 64, the value is
        // 146.
        expected.emplace_back(t, static_cast<double>(kLower + 1 + static_cast<std::int64_t>(t - lastReset)));
    }
    struct Run {
        std::int32_t block;
        bool oneSample;
    };
    for (const Run run : {Run{1, false}, Run{16, false}, Run{64, false}, Run{256, false}, Run{64, true}}) {
        SCOPED_TRACE("blocks of " + std::to_string(run.block) + (run.oneSample ? ", one sample at a time" : ""));
        Counter module(1);
        EventPlayer periods({eventAt(0, 0)}), resetPlayer(resets);
        ModuleHarness harness(module, run.block);
        periods.playInto(harness.context(), module, 0);
        resetPlayer.playInto(harness.context(), module, 1);
        module.setParameter(module.getParameter(0), kLower);
        // High enough that no wrap occurs: the longest stretch without a reset, 256 to 510, only
        // reaches 265.
        module.setParameter(module.getParameter(1), 1000000.0);
        module.parameterChanged(ParamAllChanged, nullptr);
        const std::vector<TimedEvent> out =
            run.oneSample ? test::pullEventSamples(module, 0, 0, kLength) : harness.runBlocks(kLength).events[0];
        Timeline got;
        for (const TimedEvent& e : out)
            got.emplace_back(e.time, e.value);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(got, expected);
    }
}

TEST(CounterTest, NoAllocationWhileProcessingEvents) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Counter module(1);
    ModuleHarness harness(module, kBlock);
    harness.setDiscreteInput(0, {eventAt(0, 2)});
    // The reset at 50 falls in the fourth block, the last of the warm-up, and the one at 90 in the
    // counted span. Each lies between two steps and adds an event, giving 9 in its block instead
    // of 8.
    harness.setDiscreteInput(1, {eventAt(50, 1), eventAt(90, 1)});
    // Up to the first reset, so the vectors have room for a block with one.
    for (int b = 0; b < 4; ++b)
        harness.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 10; ++b)
        harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
    // Confirms that events were still flowing: period 2 gives eight steps in a block of 16.
    EXPECT_EQ(harness.runBlocks(kBlock).events[0].size(), 8u);
}

#endif

} // namespace counter_test
} // namespace kestro
