/*
 * Plays three events through DiscreteActivity over two 16-sample blocks and compares the trigger
 * output and the passthrough output, event by event, with the same input list. The test exists
 * only in builds with discrete support.
 */
#include "modules/maths/DiscreteActivity.h"

#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace discrete_activity_test {

#if VORBEL_HAS_DISCRETE

using test::ModuleHarness;
using test::TimedEvent;

// Every input event, of whatever kind, gives a trigger of value 1 at its
// offset and passes through whole.
TEST(DiscreteActivityTest, TriggersOnEveryEventAndPassesItThrough) {
    DiscreteActivity module;
    EXPECT_EQ(module.getTypeId(), "com.kestro.discrete.Activity");
    EXPECT_EQ(module.getTypeName(), "Activity");
    EXPECT_EQ(module.getGuiState(), 2);
    ModuleHarness harness(module, 16);
    const auto& names = module.getChannels(DirectionOutput);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "Discrete Passthrough");
    EXPECT_EQ(names[1].name, "Discrete Event trigger");

    // Two events share offset 3, so one trigger per sample would be too few, and the last falls in
    // the second block at offset 4 (20 - 16). Kinds 999 and 4 must still give triggers of kind
    // kValue.
    const std::vector<TimedEvent> in = {{3, 0.5}, {3, -2.0, 999}, {20, 7.0, 4}};
    harness.setDiscreteInput(0, in);
    const auto out = harness.runBlocks(32);
    ASSERT_EQ(out.events[1].size(), 3u);
    ASSERT_EQ(out.events[0].size(), 3u);
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out.events[1][i].time, in[i].time);
        EXPECT_EQ(out.events[1][i].value, 1.0);
        EXPECT_EQ(out.events[1][i].kind, DiscreteEvent::kValue);
        EXPECT_EQ(out.events[0][i].time, in[i].time);
        EXPECT_EQ(out.events[0][i].value, in[i].value);
        EXPECT_EQ(out.events[0][i].kind, in[i].kind);
    }
}

#endif

} // namespace discrete_activity_test
} // namespace kestro
