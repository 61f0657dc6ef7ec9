#include "modules/values/ResettableClock.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/RenderLoop.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace kestro::test {
namespace resettable_clock_test {

using namespace values_support;

// The samples holding 1.0 over `blocks` blocks, counted from the first.
template <class M>
std::vector<std::int32_t> onesOver(ValuesDriven<M>& m, int blocks) {
    std::vector<std::int32_t> at;
    for (int b = 0; b < blocks; ++b) {
        m.runHeld();
        for (std::int32_t s : onesIn(m.audioOut(0), b * kBlock))
            at.push_back(s);
    }
    return at;
}

TEST(TriggerClockTest, FiresEveryPeriodFromActivationAndResets) {
    struct Case {
        const char* what;
        double period;
        std::vector<double> reset;
        std::vector<std::int32_t> firstOnes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"period 4", 4, {}, {3, 7, 11, 15}},
        {"negative period acts as its magnitude", -4, {}, {3, 7, 11, 15}},
        {"period 1000 runs over blocks", 1000, {}, {999}},
        {"period 1 fires on every sample", 1, {}, {0, 1, 2, 3}},
        {"period 0 fires on every sample", 0, {}, {0, 1, 2, 3}},
        {"a NaN period reads 0", nan, {}, {0, 1, 2, 3}},
        {"reset at 10 puts the next at 10 + 4 - 1", 4, triggersAt({10}), {3, 7, 13, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValuesDriven<TriggerClock> m;
        m.set(ResettableClock::ActivateId, 1.0);
        m.setAudio(ResettableClock::LengthIn, c.period);
        if (!c.reset.empty())
            m.setAudio(ResettableClock::ResetIn, c.reset);
        const int blocks = c.period == 1000 ? 17 : 1;
        std::vector<std::int32_t> ones;
        for (int b = 0; b < blocks; ++b) {
            m.runHeld();
            for (std::int32_t s : onesIn(m.audioOut(0), b * kBlock))
                ones.push_back(s);
            m.setAudio(ResettableClock::ResetIn, 0.0);
        }
        ones.resize(std::min(ones.size(), c.firstOnes.size()));
        EXPECT_EQ(ones, c.firstOnes);
    }
}

TEST(TriggerClockTest, InactiveOutputsZerosAndAHugePeriodNeverFires) {
    ValuesDriven<TriggerClock> m;
    m.setAudio(ResettableClock::LengthIn, 4.0);
    EXPECT_TRUE(onesOver(m, 2).empty());
    EXPECT_EQ(m.sample({4.0, 0.0})[0], 0.0);
    m.set(ResettableClock::ActivateId, 1.0);
    m.setAudio(ResettableClock::LengthIn, 1e300);
    EXPECT_EQ(onesOver(m, 2), std::vector<std::int32_t>{});
}

TEST(TriggerClockTest, StopRestartsFromAReset) {
    ValuesDriven<TriggerClock> m;
    m.set(ResettableClock::ActivateId, 1.0);
    m.setAudio(ResettableClock::LengthIn, 5.0);
    m.runHeld();
    m.stop();
    EXPECT_EQ(onesIn(m.audioOut(0)).empty(), true);
    m.runHeld();
    EXPECT_EQ(onesIn(m.audioOut(0)).front(), 4);
}

// "Activate" switched on and off while blocks run on the render thread: the
// first block that fires starts from the activation's reset (a period of 3
// from sample 0 fires on 2, 5, ...), never from the countdown left at the
// last switch off; the later blocks keep that phase.
TEST(TriggerClockTest, ActivationWhileBlocksRunStartsFromItsReset) {
    ValuesDriven<TriggerClock> m;
    m.setAudio(ResettableClock::LengthIn, 3.0);
    std::atomic<int> wrongBlocks{0};
    std::atomic<std::uint64_t> firingBlocks{0};
    std::atomic<std::uint64_t> silentBlocks{0};
    std::int32_t next = -1;  // where the next trigger falls in the next block; -1 after a silent one
    test::RenderLoop render([&] {
        m.runHeld();
        const std::vector<std::int32_t> ones = onesIn(m.audioOut(0));
        if (ones.empty()) {
            next = -1;
            silentBlocks.fetch_add(1, std::memory_order_release);
            return;
        }
        std::vector<std::int32_t> want;
        for (std::int32_t s = next < 0 ? 2 : next; s < kBlock; s += 3)
            want.push_back(s);
        if (ones != want)
            wrongBlocks.fetch_add(1, std::memory_order_relaxed);
        next = ones.back() + 3 - kBlock;
        firingBlocks.fetch_add(1, std::memory_order_release);
    });
    // Rounds for a quarter of a second at most: on one core each takes a
    // time slice.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (int round = 0; round < 10000 && std::chrono::steady_clock::now() < until; ++round) {
        // Off at different phases, so that a stale countdown shows.
        const std::uint64_t firing = firingBlocks.load(std::memory_order_acquire);
        m.set(ResettableClock::ActivateId, 1.0);
        while (firingBlocks.load(std::memory_order_acquire) < firing + 1 + round % 3)
            std::this_thread::yield();
        const std::uint64_t silent = silentBlocks.load(std::memory_order_acquire);
        m.set(ResettableClock::ActivateId, 0.0);
        while (silentBlocks.load(std::memory_order_acquire) == silent)
            std::this_thread::yield();
    }
    EXPECT_EQ(wrongBlocks.load(), 0);
}

TEST(GateClockTest, EachResetOpensAGateOfTheLength) {
    struct Case {
        const char* what;
        bool cabled;
        double length;
        std::vector<std::int32_t> ones;
    };
    for (const Case& c : {Case{"length 3 from sample 5", true, 3, {5, 6, 7}},
                          Case{"negative length acts as its magnitude", true, -3, {5, 6, 7}},
                          Case{"unconnected length gives no gate", false, 3, {}},
                          Case{"length 0 gives no gate", true, 0, {}}}) {
        SCOPED_TRACE(c.what);
        ValuesDriven<GateClock> m;
        m.set(ResettableClock::ActivateId, 1.0);
        m.setCables(DirectionInput, ResettableClock::LengthIn, c.cabled ? 1 : 0);
        m.setAudio(ResettableClock::LengthIn, c.length);
        m.runHeld();  // activation opens a gate from sample 0; let it pass
        m.setAudio(ResettableClock::LengthIn, c.length);
        m.setAudio(ResettableClock::ResetIn, triggersAt({5}));
        m.runHeld();
        EXPECT_EQ(onesIn(m.audioOut(0)), c.ones);
    }
}

TEST(GateClockTest, SampleFormMatchesAndNothingIsAllocated) {
    ValuesDriven<GateClock> m;
    m.set(ResettableClock::ActivateId, 1.0);
    m.setCables(DirectionInput, ResettableClock::LengthIn, 1);
    std::vector<double> out;
    for (double reset : {0.0, 1.0, 0.0, 0.0, 0.0})
        out.push_back(m.sample({2.0, reset})[0]);
    // Activation resets on the first sample: a gate of 2, then the reset at 1 restarts it.
    EXPECT_EQ(out, (std::vector<double>{1, 1, 1, 0, 0}));
    AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
        m.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace resettable_clock_test
} // namespace kestro::test
