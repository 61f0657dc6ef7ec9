/*
 * Checks that a clock passes the sample time and the pre or post flag to its listeners in the
 * order they were added, and that a removal takes out one entry and reports whether it found one.
 * A recording listener turns each call into a text such as A:pre:64 in a log owned by the test, so
 * one comparison covers who was called, from which list and in what order.
 */
#include "engine/clock/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace clock_test {

// Holds the log by reference, so the log must outlive it; recorders sharing one log make their
// relative order visible.
struct Recorder : ClockListener {
    Recorder(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void clockTick(std::uint64_t t, bool pre) override {
        log.push_back(name + (pre ? ":pre:" : ":post:") + std::to_string(t));
    }
    std::string name;
    std::vector<std::string>& log;
};

TEST(Clock, TicksInInsertionOrderAndKeepsOrderOnRemoval) {
    std::vector<std::string> log;
    Recorder a("A", log), b("B", log), c("C", log);
    Clock clock;
    clock.addPreListener(&a);
    clock.addPreListener(&b);
    clock.addPreListener(&c);
    clock.tickPre(64);
    EXPECT_TRUE(clock.removePreListener(&b));
    clock.tickPre(128);
    EXPECT_EQ(log, (std::vector<std::string>{"A:pre:64", "B:pre:64", "C:pre:64", "A:pre:128", "C:pre:128"}));
}

TEST(Clock, DuplicatesTickTwiceAndOneRemovalLeavesOne) {
    std::vector<std::string> log;
    Recorder a("A", log);
    Clock clock;
    clock.addPostListener(&a);
    clock.addPostListener(&a);
    clock.tickPost(0);
    EXPECT_EQ(log.size(), 2u);
    // Removal drops a single entry, so one of the two registrations still ticks.
    EXPECT_TRUE(clock.removePostListener(&a));
    log.clear();
    clock.tickPost(0);
    EXPECT_EQ(log, (std::vector<std::string>{"A:post:0"}));
}

TEST(Clock, NullAndAbsentListeners) {
    std::vector<std::string> log;
    Recorder a("A", log);
    Clock clock;
    clock.addPreListener(nullptr);
    EXPECT_EQ(clock.preListenerCount(), 0u);
    EXPECT_FALSE(clock.removePreListener(nullptr));
    EXPECT_FALSE(clock.removePreListener(&a));
    EXPECT_FALSE(clock.removePostListener(&a));
}

TEST(Clock, ListsAreSeparate) {
    std::vector<std::string> log;
    Recorder a("A", log);
    Clock clock;
    clock.addPreListener(&a);
    clock.tickPost(5);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(clock.removePostListener(&a));
}

TEST(Clock, DestroyingCallsNobody) {
    std::vector<std::string> log;
    Recorder a("A", log);
    {
        Clock clock;
        clock.addPreListener(&a);
        clock.addPostListener(&a);
    }
    // The listener was still in both lists when the clock went away.
    EXPECT_TRUE(log.empty());
}

} // namespace clock_test
} // namespace kestro
