/*
 * Plays lists of timed events through DiscreteTimeDelta and checks the reported gaps on one output
 * and the untouched events on the other. The case table sets the block size, so the same count is
 * tried within a block and across several. Further tests cover the reset on stop or start and the
 * fixed ports. All of it needs a build with discrete support.
 */
#include "modules/maths/DiscreteTimeDelta.h"

#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace discrete_time_delta_test {

#if VORBEL_HAS_DISCRETE

using test::ModuleHarness;
using test::TimedEvent;

enum Output : std::size_t { Passthrough = 0, Delta = 1 };

struct DeltaCase {
    const char* name;
    // Decides which events share a block: with 64, the events at 50 and 69 lie in different blocks
    // and must still give 19.
    std::int32_t block;
    std::vector<TimedEvent> events;
    std::vector<TimedEvent> deltas;  // expected on output 1
};

// The first event only starts the count; each later one reports the
// samples since the one before, across blocks; empty events (kind 999)
// neither report nor restart the count.
const DeltaCase kCases[] = {
    {"across a block boundary", 64, {{10, 1.0}, {50, 1.0}, {69, 1.0}}, {{50, 40.0}, {69, 19.0}}},
    {"two events at one offset", 16, {{3, 1.0}, {7, 1.0}, {7, 2.0}}, {{7, 4.0}, {7, 0.0}}},
    {"over several blocks", 8, {{2, 1.0}, {42, 1.0}}, {{42, 40.0}}},
    {"an empty event is not counted", 16, {{1, 1.0}, {5, 0.0, 999}, {9, 1.0}}, {{9, 8.0}}},
    {"any other kind is", 16, {{1, 1.0, 3}, {9, 1.0, 7}}, {{9, 8.0}}},
};

TEST(DiscreteTimeDeltaTest, ReportsTheSamplesBetweenEvents) {
    for (const DeltaCase& c : kCases) {
        SCOPED_TRACE(c.name);
        DiscreteTimeDelta module;
        ModuleHarness harness(module, c.block);
        harness.setDiscreteInput(0, c.events);
        // Long enough for every case, as the latest event in the table is at 69.
        const auto out = harness.runBlocks(128);
        ASSERT_EQ(out.events[Delta].size(), c.deltas.size());
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            EXPECT_EQ(out.events[Delta][i].time, c.deltas[i].time) << i;
            EXPECT_EQ(out.events[Delta][i].value, c.deltas[i].value) << i;
            EXPECT_EQ(out.events[Delta][i].kind, DiscreteEvent::kValue) << i;
        }
        // The passthrough is compared with the full input list, so an empty event must come
        // through even though it gives no delta.
        ASSERT_EQ(out.events[Passthrough].size(), c.events.size());
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(out.events[Passthrough][i].time, c.events[i].time);
            EXPECT_EQ(out.events[Passthrough][i].value, c.events[i].value);
            EXPECT_EQ(out.events[Passthrough][i].kind, c.events[i].kind);
        }
    }
}

// The first 32 samples hold the events at 2 and 20, hence one delta. The event at 40 would report
// 20 if the count survived; after either call alone it must count as a first event and report
// nothing.
TEST(DiscreteTimeDeltaTest, StopAndStartWaitForAFirstEventAgain) {
    for (bool viaStop : {true, false}) {
        DiscreteTimeDelta module;
        ModuleHarness harness(module, 16);
        harness.setDiscreteInput(0, {{2, 1.0}, {20, 1.0}, {40, 1.0}});
        EXPECT_EQ(harness.runBlocks(32).events[Delta].size(), 1u);
        viaStop ? module.stop() : module.start();
        EXPECT_TRUE(harness.runBlocks(32).events[Delta].empty());
    }
}

TEST(DiscreteTimeDeltaTest, PortsAndIdentity) {
    DiscreteTimeDelta module;
    EXPECT_EQ(module.getTypeId(), "com.kestro.discrete.TimeDelta");
    EXPECT_EQ(module.getTypeName(), "Time Delta");
    EXPECT_EQ(module.getGuiState(), 2);
    EXPECT_EQ(module.getCapabilities(), 124 & ~(CapRandomize | CapPresets));
    ModuleHarness harness(module);
    const auto& out = module.getChannels(DirectionOutput);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "Discrete Passthrough");
    EXPECT_EQ(out[1].name, "Time in samples between last 2 events");
}

#endif

} // namespace discrete_time_delta_test
} // namespace kestro
