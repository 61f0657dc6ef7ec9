/*
 * Checks a group whose dispatch() calls its non-GUI idle listeners in turn. Journal listeners
 * write their names to one shared vector, which shows both who was called and in what order. One
 * test swaps in a mutex that fails on demand; another holds a listener in mid-call to show that
 * remove() waits for a dispatch running on another thread. Thanks to that wait, an owner can
 * destroy its listener once remove() has returned.
 */
#include "engine/idle/NonGuiIdleGroup.h"
#include "tests/engine/idle/IdleTestSupport.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace non_gui_idle_group_test {

using test::JournalListener;
using Journal = std::vector<std::string>;

TEST(NonGuiIdleGroup, CallsInOrderWithDuplicatesAndRemovesFirstEntry) {
    Journal journal;
    JournalListener a("A", journal), b("B", journal);
    NonGuiIdleGroup group;
    group.add(&a);
    group.add(&b);
    group.add(&a);
    group.add(nullptr);
    group.dispatch();
    EXPECT_EQ(journal, (Journal{"A", "B", "A"}));

    journal.clear();
    // Only the first "A" goes, so A, B, A becomes B, A. Null and a listener that was never added
    // return false and change nothing.
    EXPECT_TRUE(group.remove(&a));
    EXPECT_FALSE(group.remove(nullptr));
    JournalListener absent("Z", journal);
    EXPECT_FALSE(group.remove(&absent));
    group.dispatch();
    EXPECT_EQ(journal, (Journal{"B", "A"}));
}

TEST(NonGuiIdleGroup, NestedDispatchReturnsAtOnce) {
    Journal journal;
    JournalListener a("A", journal), b("B", journal);
    NonGuiIdleGroup group;
    group.add(&a);
    group.add(&b);
    // Without a guard against nesting, this action would call itself without end.
    a.action = [&] { group.dispatch(); };
    group.dispatch();
    EXPECT_EQ(journal, (Journal{"A", "B"}));
    group.dispatch(); // the nested call left the group usable
    EXPECT_EQ(journal, (Journal{"A", "B", "A", "B"}));
}

// A mutex whose lock fails a given number of times, as a broken one would.
class FailingMutex : public MutexOLD {
public:
    explicit FailingMutex(int failures) : MutexOLD("NGIG"), failures_(failures) {}
    bool lock() override {
        if (failures_ > 0) {
            --failures_;
            return false;
        }
        return MutexOLD::lock();
    }

private:
    int failures_;
};

TEST(NonGuiIdleGroup, FailedLockCallsNobodyAndDoesNotStopTheGroup) {
    Journal journal;
    JournalListener a("A", journal);
    // Two failures: add() uses up the first and the first dispatch() the second, so the next
    // dispatch() gets the lock.
    NonGuiIdleGroup group(std::make_unique<FailingMutex>(2));
    group.add(&a);     // lock fails: added anyway
    group.dispatch();  // lock fails: nobody called
    EXPECT_TRUE(journal.empty());
    group.dispatch();
    EXPECT_EQ(journal, (Journal{"A"}));
}

TEST(NonGuiIdleGroup, RemoveFromAnotherThreadWaitsForTheRunningDispatch) {
    // The mutex guards the two plain flags; the atomics are read without it.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    std::atomic<bool> removed{false};
    std::atomic<int> callsAfterRemoval{0};

    struct Blocking : NonGuiIdleListener {
        std::function<void()> body;
        void onNonGuiIdle() override { body(); }
    } listener;
    NonGuiIdleGroup group;
    listener.body = [&] {
        // Tested on entry, so that a call which starts after remove() has returned is counted.
        if (removed)
            ++callsAfterRemoval;
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    };
    group.add(&listener);

    std::thread dispatcher([&] { group.dispatch(); });
    {
        // The remover may start only once the listener is running; otherwise remove() could find
        // no dispatch to wait for.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    std::thread remover([&] {
        EXPECT_TRUE(group.remove(&listener));
        removed = true;
    });
    // Gives the remover time to reach remove(). On a slow machine the check can miss an error, but
    // it cannot fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed); // still inside the dispatch
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    dispatcher.join();
    remover.join();
    EXPECT_TRUE(removed);
    group.dispatch();
    EXPECT_EQ(callsAfterRemoval, 0);
    EXPECT_EQ(group.listenerCount(), 0u);
}

} // namespace non_gui_idle_group_test
} // namespace kestro
