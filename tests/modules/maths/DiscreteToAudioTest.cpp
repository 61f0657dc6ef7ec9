#include "modules/maths/DiscreteToAudio.h"

#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace discrete_to_audio_test {

#if VORBEL_HAS_DISCRETE

using test::ModuleHarness;
using test::TimedEvent;

struct StairCase {
    const char* name;
    std::int32_t block;
    std::vector<TimedEvent> events;
    std::vector<double> expected;  // one value per output sample from time 0
};

// Each output sample holds the value of the latest event at or before it.
const StairCase kStairs[] = {
    {"steps at 2 and 5, then a block without events", 8, {{2, 1.0}, {5, 3.0}},
     {0, 0, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    {"two events at one offset: the last wins", 8, {{4, 1.0}, {4, 2.0}}, {0, 0, 0, 0, 2, 2, 2, 2}},
    {"an event at offset 0 replaces the held value at once", 4, {{0, -0.5}, {4, 0.25}}, {-0.5, -0.5, -0.5, -0.5, 0.25, 0.25, 0.25, 0.25}},
    {"held across several blocks", 2, {{1, 7.0}}, {0, 7, 7, 7, 7, 7}},
    {"every event kind sets the level", 4, {{1, 5.0, 3}, {3, 6.0, 999}}, {0, 5, 5, 6}},
};

TEST(DiscreteToAudioTest, HoldsTheLatestEventsValue) {
    for (const StairCase& c : kStairs) {
        DiscreteToAudio module;
        ModuleHarness harness(module, c.block);
        harness.setDiscreteInput(0, c.events);
        const std::vector<double> got = harness.runBlocks(c.expected.size()).samples[0];
        ASSERT_GE(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(got[i], c.expected[i]) << c.name << ", sample " << i;
    }
}

// Sends, in its first block only, one event stamped past the block's end,
// as a faulty source might.
class StrayEvent : public test::ProbeModule {
public:
    StrayEvent() : ProbeModule(test::PortCounts{.discreteOut = 1}) {}
    void render() override {
        if (processCount > 1)
            return;
        DiscreteEvent event;
        event.offset = 1000;
        event.value = 9.0;
        discreteOutput(0).push_back(event);
    }
};

// Nothing is written outside the block: the level takes the event's value
// from the next block on.
TEST(DiscreteToAudioTest, AnEventPastTheBlocksEndHoldsFromTheNextBlock) {
    DiscreteToAudio module;
    StrayEvent source;
    ModuleHarness harness(module, 8);
    ASSERT_TRUE(source.init(&harness.context(), harness.context().getDSPInfo()));
    test::linkModules(source, 0, module, 0);
    const std::vector<double> got = harness.runBlocks(16).samples[0];
    const std::vector<double> expected = {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(got, expected);
    test::unlinkModules(source, 0, module, 0);
}

TEST(DiscreteToAudioTest, KeepsItsLevelThroughStopAndStart) {
    DiscreteToAudio module;
    ModuleHarness harness(module, 4);
    harness.setDiscreteInput(0, {{1, 0.75}});
    harness.runBlocks(4);
    module.stop();
    module.start();
    const std::vector<double> got = harness.runBlocks(4).samples[0];
    ASSERT_EQ(got.size(), 4u);
    for (double v : got)
        EXPECT_EQ(v, 0.75);
}

TEST(DiscreteToAudioTest, HasNoWindowAndNeitherPresetsNorRandomize) {
    DiscreteToAudio module;
    EXPECT_EQ(module.getGuiState(), 2);
    EXPECT_FALSE(module.hasCapabilities(CapRandomize));
    EXPECT_FALSE(module.hasCapabilities(CapPresets));
    EXPECT_EQ(module.getTypeId(), "com.kestro.discrete.DiscreteToAudio");
}

// An event on every sample of a large block, after a first block without
// any: nothing is allocated, and each sample takes its own event's value.
TEST(DiscreteToAudioTest, AnEventOnEverySampleAllocatesNothing) {
    constexpr std::int32_t kBurstBlock = 4096;
    DiscreteToAudio module;
    ModuleHarness harness(module, kBurstBlock);
    std::vector<TimedEvent> events;
    for (std::uint64_t t = kBurstBlock; t < 3 * kBurstBlock; ++t)
        events.push_back({t, static_cast<double>(t)});
    harness.setDiscreteInput(0, events);
    test::expectSecondBlockAllocatesNothing(harness);
    const std::vector<double> got = harness.runBlocks(kBurstBlock).samples[0];
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kBurstBlock));
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], static_cast<double>(2 * kBurstBlock + i)) << i;
}

#endif

} // namespace discrete_to_audio_test
} // namespace kestro
