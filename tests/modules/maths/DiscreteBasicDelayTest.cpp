#include "modules/maths/DiscreteBasicDelay.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace discrete_basic_delay_test {

#if VORBEL_HAS_DISCRETE

using test::ModuleHarness;
using test::TimedEvent;

enum Input : std::uint32_t { Events = 0, Delay = 1 };

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct DelayCase {
    const char* name;
    std::vector<TimedEvent> events;
    std::vector<TimedEvent> delays;
    std::vector<TimedEvent> expected;  // absolute times
};

// Block size 64 throughout.
const DelayCase kCases[] = {
    {"into the next block", {{10, 1.5}}, {{0, 100.0}}, {{110, 1.5}}},
    {"a delay at the event's own moment applies to it", {{5, 1.0}, {30, 2.0}}, {{30, 3.0}}, {{5, 1.0}, {33, 2.0}}},
    {"no delay received: events pass at their own times", {{0, 1.0}, {63, 2.0}, {64, 3.0}}, {}, {{0, 1.0}, {63, 2.0}, {64, 3.0}}},
    {"fractions are dropped", {{10, 1.0}}, {{0, 2.9}}, {{12, 1.0}}},
    {"the delay holds across blocks", {{100, 1.0}}, {{0, 7.0}}, {{107, 1.0}}},
    {"a later, shorter delay overtakes", {{0, 1.0}, {10, 2.0}}, {{0, 50.0}, {10, 5.0}}, {{15, 2.0}, {50, 1.0}}},
    {"events due together leave in the order they came", {{0, 1.0}, {10, 2.0}}, {{0, 40.0}, {10, 30.0}}, {{40, 1.0}, {40, 2.0}}},
    {"a negative delay sends at once", {{5, 1.0}}, {{0, -20.0}}, {{5, 1.0}}},
    {"NaN reads as 0", {{5, 1.0}}, {{0, kNaN}}, {{5, 1.0}}},
    // The first event waits for a time out of reach; the later ones still
    // leave on time and no offset overflows.
    {"a huge delay blocks nothing", {{0, 1.0}, {20, 2.0}}, {{0, 1e300}, {20, 4.0}}, {{24, 2.0}}},
    {"other kinds of delay events keep the delay", {{5, 1.0}, {40, 2.0}}, {{0, 10.0}, {30, 99.0, 3}}, {{15, 1.0}, {50, 2.0}}},
};

TEST(DiscreteBasicDelayTest, DelaysEachEventByTheLatestDelay) {
    for (const DelayCase& c : kCases) {
        SCOPED_TRACE(c.name);
        DiscreteBasicDelay module;
        ModuleHarness harness(module, 64);
        harness.setDiscreteInput(Events, c.events);
        if (!c.delays.empty())
            harness.setDiscreteInput(Delay, c.delays);
        const auto out = harness.runBlocks(64 * 4).events[0];
        ASSERT_EQ(out.size(), c.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].time, c.expected[i].time) << i;
            EXPECT_EQ(out[i].value, c.expected[i].value) << i;
        }
    }
}

// An event on every sample while the delay falls by `fall` samples per
// sample: each event is due no later than those already waiting, in this
// block and the ones before. They leave by due time, events due together in
// the order they came.
TEST(DiscreteBasicDelayTest, EventsDueBeforeTheWaitingOnesLeaveInTimeOrder) {
    for (const int fall : {1, 2, 3}) {
        SCOPED_TRACE(fall);
        constexpr int kEvents = 200;
        constexpr int kLongest = 700;
        std::vector<TimedEvent> events, delays;
        std::vector<std::pair<std::int64_t, int>> due;  // (time, arrival)
        for (int i = 0; i < kEvents; ++i) {
            events.push_back({static_cast<std::uint64_t>(i), static_cast<double>(i)});
            delays.push_back({static_cast<std::uint64_t>(i), static_cast<double>(kLongest - fall * i)});
            due.emplace_back(i + kLongest - fall * i, i);
        }
        std::sort(due.begin(), due.end());
        // A fall of 1 makes all 200 due at one sample, more than the
        // output's room of 64: the first 63 leave, the latest takes the
        // last place.
        if (fall == 1)
            due.erase(due.begin() + 63, due.end() - 1);
        DiscreteBasicDelay module;
        ModuleHarness harness(module, 64);
        harness.setDiscreteInput(Events, events);
        harness.setDiscreteInput(Delay, delays);
        const auto out = harness.runBlocks(64 * 12).events[0];
        ASSERT_EQ(out.size(), due.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            EXPECT_EQ(out[k].time, static_cast<std::uint64_t>(due[k].first)) << k;
            EXPECT_EQ(out[k].value, static_cast<double>(due[k].second)) << k;
        }
    }
}

TEST(DiscreteBasicDelayTest, StartThrowsAwayTheWaitingEvents) {
    DiscreteBasicDelay module;
    ModuleHarness harness(module, 64);
    harness.setDiscreteInput(Events, {{10, 1.0}});
    harness.setDiscreteInput(Delay, {{0, 100.0}});
    EXPECT_TRUE(harness.runBlocks(64).events[0].empty());
    EXPECT_EQ(module.waitingEvents(), 1u);
    module.stop();
    module.start();
    EXPECT_EQ(module.waitingEvents(), 0u);
    EXPECT_TRUE(harness.runBlocks(256).events[0].empty());
}

// An event on every sample of three 4096-sample blocks, all delayed beyond
// reach: the queue takes its fill, the rest is dropped and counted, nothing
// is allocated, and one log line tells of it on the GUI thread.
TEST(DiscreteBasicDelayTest, AFullQueueDropsCountsAndLogsOnce) {
    constexpr std::int32_t kBurst = 4096;
    DiscreteBasicDelay module;
    EXPECT_EQ(module.getTypeId(), "com.kestro.DiscreteBasicDelay");
    EXPECT_EQ(module.getTypeName(), "Discrete Delay Basic");
    ModuleHarness harness(module, kBurst);
    const auto& in = module.getChannels(DirectionInput);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].name, "Discrete events input");
    EXPECT_EQ(in[1].name, "Delay time in samples");
    std::vector<TimedEvent> burst;
    for (std::uint64_t t = 0; t < 3 * kBurst; ++t)
        burst.push_back({t, static_cast<double>(t)});
    harness.setDiscreteInput(Events, burst);
    harness.setDiscreteInput(Delay, {{0, 1e9}});
    test::LogCapture log;
    harness.pullBlock();
    {
        test::AllocationCounter counter;
        harness.pullBlock();
        harness.pullBlock();
        if (test::AllocationCounter::available()) {
            EXPECT_EQ(counter.count(), 0u);
        }
    }
    EXPECT_EQ(module.waitingEvents(), DiscreteBasicDelay::kQueueCapacity);
    EXPECT_EQ(module.droppedEvents(), 3u * kBurst - DiscreteBasicDelay::kQueueCapacity);
    EXPECT_TRUE(log.entries().empty());
    for (int i = 0; i < 2; ++i)
        for (GuiIdleListener* l : harness.context().guiIdle)
            l->OnIdle(0.0);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].message.find("4096 event(s) dropped"), std::string::npos) << log.entries()[0].message;
}

#endif

} // namespace discrete_basic_delay_test
} // namespace kestro
