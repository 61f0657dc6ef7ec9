// The timer on the process's main loop: it fires only while the loop's
// thread iterates GLib's default context, and never after its destruction.

#include "platform/runloop/GLibMainLoop.h"
#include "platform/runloop/GLibMainLoopTimer.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kestro::test {
namespace g_lib_main_loop_timer_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Iterates, waiting, until done() holds; a guard ends a loop gone wrong.
template <class Done>
void iterateUntil(Done done) {
    // The clock is read between iterations only, so the guard works as long as some source keeps
    // ending the waits. When it runs out, the caller's own expectation fails.
    const auto guard = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < guard)
        GLibMainLoop::iterate(true);
}

// Iterates without waiting for `span`.
void pumpFor(milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        GLibMainLoop::pumpPending();
        std::this_thread::sleep_for(milliseconds(1));
    }
}

TEST(GLibMainLoopTimerTest, FiresOnTheThreadThatIteratesTheDefaultContextOnly) {
    int calls = 0;
    std::thread::id caller;
    // Declared after the variables its callback refers to, so the timer is destroyed before them.
    GLibMainLoopTimer timer(0.005, [&] {
        ++calls;
        caller = std::this_thread::get_id();
    });
    // Six intervals of 5 ms pass here. A timer run by a thread of its own would have counted some
    // of them.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(calls, 0) << "nothing iterated the loop";

    EXPECT_GE(GLibMainLoop::pumpPending(), 1u) << "an overdue timer is ready at once";
    EXPECT_GE(calls, 1);
    iterateUntil([&] { return calls >= 3; });
    EXPECT_GE(calls, 3);
    EXPECT_EQ(caller, std::this_thread::get_id());
}

TEST(GLibMainLoopTimerTest, StopsWithItsDestructionWhileOthersGoOn) {
    int stopped = 0;
    int going = 0;
    // This second timer proves that the loop really ran after the first was gone; without it, an
    // idle loop would also leave stopped at 1.
    GLibMainLoopTimer other(0.005, [&] { ++going; });
    {
        GLibMainLoopTimer timer(0.005, [&] { ++stopped; });
        iterateUntil([&] { return stopped >= 1; });
        // The count is exactly 1 because the condition is checked after each iteration, and GLib
        // dispatches a source at most once per iteration.
        ASSERT_EQ(stopped, 1);
    }
    const int before = going;
    pumpFor(milliseconds(50));
    EXPECT_GT(going, before) << "the loop ran";
    EXPECT_EQ(stopped, 1);
}

TEST(GLibMainLoopTimerTest, AThrowingCallbackIsLoggedAndKeepsItsTimer) {
    LogCapture log;
    int calls = 0;
    // The second call is the point: the exception must be caught before it reaches GLib's C code,
    // and the source must stay attached.
    GLibMainLoopTimer timer(0.002, [&] {
        ++calls;
        throw std::runtime_error("tick failed");
    });
    iterateUntil([&] { return calls >= 2; });
    EXPECT_GE(calls, 2);
    EXPECT_TRUE(log.containsError("main loop timer: tick failed"));
}

TEST(GLibMainLoopTimerTest, IntervalInWholeMillisecondsAtLeastOne) {
    struct Case {
        double seconds;
        unsigned milliseconds;
    };
    // 0.0126 s is 12.6 ms and becomes 13, not 12. 0.4 ms, zero and negative intervals all end at
    // 1, which keeps the timer from being ready at every iteration.
    for (const Case c : {Case{0.02, 20}, Case{0.0004, 1}, Case{0.0, 1}, Case{-1.0, 1}, Case{0.0126, 13}}) {
        GLibMainLoopTimer timer(c.seconds, [] {});
        EXPECT_EQ(timer.intervalMilliseconds(), c.milliseconds) << c.seconds;
    }
}

TEST(GLibMainLoopTest, AWakeUpFromAnotherThreadEndsOrPreventsAWait) {
    // The fallback would end a lost wake-up's wait with a dispatch.
    GLibMainLoopTimer fallback(30.0, [] {});
    for (const bool wakeFirst : {true, false}) {
        SCOPED_TRACE(wakeFirst ? "woken before the wait" : "woken during the wait");
        std::thread waker([wakeFirst] {
            if (!wakeFirst)
                std::this_thread::sleep_for(milliseconds(20));
            GLibMainLoop::wakeUp();
        });
        // Joining first guarantees that the wake-up comes before the wait. GLib remembers it, so
        // the next blocking iteration returns at once.
        if (wakeFirst)
            waker.join();
        // False means that nothing was dispatched, so the wake-up ended the wait and not the 30
        // second timer.
        EXPECT_FALSE(GLibMainLoop::iterate(true));
        if (!wakeFirst)
            waker.join();
    }
}

} // namespace g_lib_main_loop_timer_test
} // namespace kestro::test
