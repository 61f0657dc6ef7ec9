/*
 * Checks how the streamer's background thread ends: die() lets queued requests finish, but waits
 * no longer than the given milliseconds.
 */
#include "engine/media/Streamer.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace kestro {
namespace streamer_test {

TEST(StreamerTest, DieFinishesEveryQueuedRequestFirst) {
    test::LogCapture log;
    std::atomic<int> done{0};
    Streamer& streamer = Streamer::instance();
    for (int i = 0; i < 20; ++i)
        streamer.post([&] { done.fetch_add(1); });
    // The lambdas refer to done on this stack, so the queue has to be empty before the test
    // returns.
    EXPECT_TRUE(streamer.die(10000));
    Streamer::forgetInstance();
    EXPECT_EQ(done.load(), 20);
    EXPECT_FALSE(Streamer::exists());
    EXPECT_TRUE(log.contains("Streamer::Entry() out"));
    EXPECT_TRUE(log.contains("Streamer::die() out"));
}

TEST(StreamerTest, AStuckRequestBoundsTheWait) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> laterRan{false};
    Streamer& streamer = Streamer::instance();
    // The gate is captured by value, so the waiting thread holds its own copy.
    streamer.post([gate] { gate.wait(); });
    streamer.post([&] { laterRan = true; });
    {
        test::LogCapture log;
        EXPECT_FALSE(streamer.die(50));
        EXPECT_TRUE(log.containsError("Streamer did not end within 50 ms"));
    }
    Streamer::forgetInstance();
    release.set_value();
    // The thread still finishes its queue and ends on its own.
    for (int i = 0; i < 1000 && !laterRan; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(laterRan);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace streamer_test
} // namespace kestro
