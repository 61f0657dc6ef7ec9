/*
 * Checks how the events of a block are turned into steps that a module can work through in order.
 * The walks alternate between advancing some samples and handling an event, and stop with a logged
 * error when offsets are badly sorted. The merge takes several discrete inputs at once and gives
 * steps that say, for each input, which of its events is due. Expected results are written as
 * short strings, so a failed comparison shows the whole walk.
 */
#include "engine/module/EventSteps.h"

#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace event_steps_test {

// Steps written as "a<n>" (advance n samples) and "e<offset>" (event).
template <class Step>
std::vector<std::string> describe(const std::vector<Step>& steps) {
    // An event is written with the offset stored in its step, which is the rounded one where
    // granularity applies.
    std::vector<std::string> out;
    for (const Step& s : steps)
        out.push_back(s.kind == Step::kAdvance ? "a" + std::to_string(s.samples)
                                               : "e" + std::to_string(s.event.offset));
    return out;
}

struct StepCase {
    const char* name;
    std::vector<std::int32_t> offsets;
    std::uint32_t blockSize;
    std::uint32_t granularity;
    std::vector<std::string> steps;
    const char* error;  // exact error line, or null
};

TEST(EventStepsTest, MIDIWalks) {
    // With granularity 4, offsets 5 and 6 both round down to 4: advance 4, two events, then the
    // remaining 508. An offset that goes backwards ends the walk before its event is added. One
    // beyond the block still gets its advance and event and ends the walk after them. Neither walk
    // has a final advance, so its samples need not add up to the block.
    const StepCase cases[] = {
        {"no events", {}, 512, 1, {"a512"}, nullptr},
        {"events at 0, 0 and 100", {0, 0, 100}, 256, 1, {"e0", "e0", "a100", "e100", "a156"}, nullptr},
        {"event at the last sample", {511}, 512, 1, {"a511", "e511", "a1"}, nullptr},
        {"granularity 4 rounds down", {5, 6}, 512, 4, {"a4", "e4", "e4", "a508"}, nullptr},
        {"granularity 2", {3}, 8, 2, {"a2", "e2", "a6"}, nullptr},
        {"granularity 3", {7}, 9, 3, {"a6", "e6", "a3"}, nullptr},
        {"out of order", {10, 5}, 512, 1, {"a10", "e10"}, "badly sorted MIDI Events case #1 from 10 to 5"},
        {"beyond the block", {600}, 512, 1, {"a600", "e600"}, "badly sorted MIDI Events case #2 bs 512 at 600"},
        {"negative offset", {-3}, 512, 1, {}, "badly sorted MIDI Events case #1 from 0 to -3"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MIDIEvent> events;
        for (std::int32_t o : c.offsets)
            events.push_back(MIDIEvent{.status = 0x90, .data1 = 1, .offset = o, .timeStamp = 9});
        std::vector<MIDIEventStep> steps(3);  // replaced, not appended to
        test::LogCapture log;
        buildMIDIEventSteps(events, steps, c.blockSize, c.granularity);
        EXPECT_EQ(describe(steps), c.steps);
        if (c.error)
            EXPECT_TRUE(log.containsError(c.error)) << (log.messages().empty() ? "" : log.messages()[0]);
        else
            EXPECT_TRUE(log.messages().empty());
        for (const MIDIEventStep& s : steps) {
            if (s.kind == MIDIEventStep::kEvent) {
                EXPECT_EQ(s.samples, 0);
                EXPECT_EQ(s.event.timeStamp, 9u);  // every other field is copied
            } else {
                // An advance carries a blank event. The events above have status 0x90, so one left
                // over from a neighbouring step would show.
                EXPECT_EQ(s.event.status, 0);
            }
        }
    }
}

TEST(EventStepsTest, VeryLongAdvancesAreCut) {
    std::vector<MIDIEventStep> steps;
    // A single advance holds at most 999999999 samples, and 2000000000 = 2 × 999999999 + 2 leaves
    // a third step of 2. A length of exactly 999999999 must not be followed by an advance of 0.
    buildMIDIEventSteps({}, steps, 2000000000u, 1);
    EXPECT_EQ(describe(steps), (std::vector<std::string>{"a999999999", "a999999999", "a2"}));
    buildMIDIEventSteps({}, steps, 999999999u, 1);
    EXPECT_EQ(describe(steps), (std::vector<std::string>{"a999999999"}));
    buildMIDIEventSteps({}, steps, 999999998u, 1);
    EXPECT_EQ(describe(steps), (std::vector<std::string>{"a999999998"}));
}

#if VORBEL_HAS_DISCRETE

TEST(EventStepsTest, DiscreteWalks) {
    auto events = [](std::vector<std::uint32_t> offsets) {
        std::vector<DiscreteEvent> list;
        for (std::uint32_t o : offsets) {
            DiscreteEvent e;
            e.offset = o;
            e.value = 0.5;
            list.push_back(e);
        }
        return list;
    };
    std::vector<DiscreteEventStep> steps;
    buildDiscreteEventSteps(events({0, 7, 7}), steps, 16);
    EXPECT_EQ(describe(steps), (std::vector<std::string>{"e0", "a7", "e7", "e7", "a9"}));
    // An advance has no value to apply, and its kind says so. The 0.5 given to the events tells a
    // copied event from a blank one.
    EXPECT_EQ(steps[1].event.kind, DiscreteEvent::kNoValue);
    EXPECT_EQ(steps[1].event.value, 0.0);
    EXPECT_EQ(steps[2].event.value, 0.5);

    test::LogCapture log;
    buildDiscreteEventSteps(events({9, 2}), steps, 16);
    EXPECT_EQ(describe(steps), (std::vector<std::string>{"a9", "e9"}));
    EXPECT_TRUE(log.containsError("badly sorted Discrete Events case #1 from 9 to 2"));
    buildDiscreteEventSteps(events({20}), steps, 16);
    EXPECT_TRUE(log.containsError("badly sorted Discrete Events case #2 bs 16 at 20"));
}

// Discrete inputs lined up by offset: one step per moment, the r-th event of
// each input at an offset in the r-th step.
class MergeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.init(&context, context.getDSPInfo())); }
    // Events are appended in the order given, and the merged steps refer to them by their place in
    // this list.
    void give(std::uint32_t input, std::vector<std::uint32_t> offsets) {
        for (std::uint32_t o : offsets) {
            DiscreteEvent e;
            e.offset = o;
            module.discreteInput(input).push_back(e);
        }
    }
    // "offset:i0,i1,i2" per step.
    std::vector<std::string> merged() {
        module.mergeDiscreteInputs();
        std::vector<std::string> out;
        for (const DiscreteInputStep& s : module.steps()) {
            std::string text = std::to_string(s.offset) + ":";
            for (std::uint32_t k = 0; k < 3; ++k)
                text += (k ? "," : "") + std::to_string(s.eventIndex[k]);
            // Places beyond the three inputs in use must read -1 as well, the mark for no event.
            for (std::uint32_t k = 3; k < DiscreteInputStep::kMaxInputs; ++k)
                EXPECT_EQ(s.eventIndex[k], -1);
            out.push_back(text);
        }
        return out;
    }

    // The context is declared before the module because init() gives the module its address;
    // members are destroyed in reverse, so the module goes first.
    test::FakeVorbelContext context;
    test::ProbeModule module{test::PortCounts{.discreteIn = 3}};
};

TEST_F(MergeTest, EachOffsetGivesOneStepHoldingEveryInputThatChanged) {
    give(0, {3, 7});
    give(1, {7});
    EXPECT_EQ(merged(), (std::vector<std::string>{"3:0,-1,-1", "7:1,0,-1"}));
}

TEST_F(MergeTest, SeveralEventsOfOneInputAtAnOffsetGiveSeveralSteps) {
    give(0, {7, 7});
    give(1, {7});
    give(2, {1, 7, 7, 7});
    // Input 2 has the most events at 7, three of them, so offset 7 takes three steps. Its indices
    // there run from 1 to 3, because index 0 was used at offset 1. An input that has run out shows
    // -1, as input 1 does from the second step on.
    EXPECT_EQ(merged(), (std::vector<std::string>{"1:-1,-1,0", "7:0,0,1", "7:1,-1,2", "7:-1,-1,3"}));
}

TEST_F(MergeTest, NoEventsNoStepsAndTheStepsAreRebuiltEachTime) {
    EXPECT_TRUE(merged().empty());
    give(1, {4});
    EXPECT_EQ(merged().size(), 1u);
    // The input is emptied after a merge that gave a step, so a step kept from that merge would
    // show up in the next.
    module.discreteInput(1).clear();
    EXPECT_TRUE(merged().empty());
}

TEST_F(MergeTest, OffsetsCompareUnsigned) {
    // As a signed number this offset is -16 and would sort before 5. It has to come last, although
    // the step stores it signed and the text therefore begins with -16.
    give(0, {0xFFFFFFF0u});
    give(1, {5});
    EXPECT_EQ(merged(), (std::vector<std::string>{"5:-1,0,-1", std::to_string(static_cast<std::int32_t>(0xFFFFFFF0u)) +
                                                                   ":0,-1,-1"}));
}

#endif

} // namespace event_steps_test
} // namespace kestro
