#include "engine/threads/Condition.h"
#include "engine/threads/MutexLocker.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestro {
namespace mutex_test {

TEST(MutexOLD, TryLockHeldElsewhereFailsSilently) {
    test::LogCapture log;
    MutexOLD m("T");
    ASSERT_TRUE(m.isOk());
    ASSERT_TRUE(m.lock());
    bool other = true;
    std::thread([&] { other = m.tryLock(); }).join();
    EXPECT_FALSE(other);
    EXPECT_TRUE(m.unlock());
    EXPECT_TRUE(log.entries().empty());
}

TEST(MutexOLD, RecursiveLocksTwice) {
    MutexOLD m("PPMutex", true);
    ASSERT_TRUE(m.lock());
    EXPECT_TRUE(m.lock());
    EXPECT_TRUE(m.unlock());
    EXPECT_TRUE(m.unlock());
}

TEST(MutexOLD, UnlockOfUnheldErrorCheckingReportsFailure) {
    // A default mutex unlocked by a thread that does not hold it is undefined;
    // the recursive kind reports EPERM, which must be logged with the name.
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer fails the run on the deliberate misuse";
#endif
    test::LogCapture log;
    MutexOLD m("Rec", true);
    EXPECT_FALSE(m.unlock());
    EXPECT_TRUE(log.containsError("pthread_mutex_unlock failed with 1 for Rec"));
}

TEST(MutexLocker, UnlocksOnlyWhatItLocked) {
    MutexOLD m("L");
    {
        MutexLocker lock(m);
        EXPECT_TRUE(lock.locked());
        bool other = true;
        std::thread([&] { other = m.tryLock(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_TRUE(m.tryLock());
    m.unlock();
}

TEST(Condition, TimedWaitsTimeOutQuietly) {
    test::LogCapture log;
    Condition c("WT");
    ASSERT_TRUE(c.lock());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.waitMs(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_FALSE(c.waitNs(1000000));
    c.unlock();
    EXPECT_TRUE(log.entries().empty());
}

TEST(Condition, WaitNsOfOneSecondOrMoreFailsAtOnceWithLogLine) {
    test::LogCapture log;
    Condition c("WT");
    ASSERT_TRUE(c.lock());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.waitNs(2000000000u));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    c.unlock();
    EXPECT_TRUE(log.containsError("pthread_cond_timedwait failed with 22 for WT"));
}

TEST(Condition, SignalWakesWaiter) {
    // The waiter's wait must end by the signal (true), not by its timeout
    // (false); the signal is sent only once the waiter sits in its wait,
    // which is when the main thread can take the lock.
    Condition c("C");
    bool waiting = false;
    bool signalled = false;
    int wakes = 0;
    bool woke = false;
    std::thread waiter([&] {
        c.lock();
        waiting = true;
        while (!signalled) {
            woke = c.waitMs(30000);
            if (!woke)
                break;
            ++wakes;
        }
        c.unlock();
    });
    for (;;) {
        c.lock();
        if (waiting)
            break;
        c.unlock();
        std::this_thread::yield();
    }
    signalled = true;
    c.signal();
    c.unlock();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_GE(wakes, 1);
}

} // namespace mutex_test
} // namespace kestro
