/*
 * Checks how a percentage is mapped onto a priority range, and the life of a thread object that
 * deletes itself when its thread is done. Such an object cannot be asked anything afterwards, so
 * JournalThread writes each stage into a Journal that belongs to the test and outlives it. The
 * order is start, wait for the entry event, release, wait for the deletion.
 */
#include "engine/threads/ThreadDetached.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace thread_detached_test {

TEST(ThreadDetached, PriorityInRange) {
    struct Case {
        std::int32_t min, max, percent, expected;
    };
    // In the last row the product with 200 does not fit 32 bits, and the result stays at the
    // maximum.
    const Case cases[] = {
        {15, 47, 80, 40},  // 15 + (32 * 80) / 100 = 15 + 25
        {15, 47, 0, 15},
        {15, 47, 100, 47},
        {1, 99, 50, 50},   // 1 + 4900 / 100
        {1, 99, 1, 1},     // 98 / 100 truncates to 0
        {0, 31, 99, 30},   // 3069 / 100 truncates to 30
        {-20, 19, 50, -1}, // -20 + 39 * 50 / 100 = -20 + 19
        {0, 0x7fffffff, 200, 0x7fffffff}, // no overflow for odd percentages
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadDetached::priorityInRange(c.min, c.max, c.percent), c.expected)
            << c.min << ".." << c.max << " at " << c.percent << "%";
}

// What the test sees of a thread object that deletes itself.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::thread::id entryThread;
    std::thread::id deleteThread;
    bool release = false;
    bool deleted = false;

    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    // The condition runs with the mutex held, so it may read the fields directly but must not lock
    // again. After ten seconds the call returns false instead of hanging the test.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
};

class JournalThread : public ThreadDetached {
public:
    explicit JournalThread(Journal& journal) : journal_(journal) {}
    // Does not use add(), because the event, the thread id and the flag have to change under one
    // lock. Notifying before the lock is released keeps the test from returning and destroying the
    // Journal while the call still uses it.
    ~JournalThread() override {
        std::lock_guard<std::mutex> lock(journal_.mutex);
        journal_.events.push_back("deleted");
        journal_.deleteThread = std::this_thread::get_id();
        journal_.deleted = true;
        journal_.changed.notify_all();
    }
    void* Entry() override {
        std::unique_lock<std::mutex> lock(journal_.mutex);
        journal_.events.push_back("entry");
        journal_.entryThread = std::this_thread::get_id();
        journal_.changed.notify_all();
        // Waiting gives up the mutex, so the test can set release. Until then the object is
        // certain to be alive.
        journal_.changed.wait(lock, [this] { return journal_.release; });
        return nullptr;
    }
    void OnExit() override { journal_.add("exit"); }

private:
    Journal& journal_;
};

TEST(ThreadDetached, RunsEntryThenOnExitThenDeletesItselfOnItsThread) {
    test::LogCapture log;
    Journal journal;
    // Not deleted by the test: the object frees itself, so the pointer must not be used once
    // release is set.
    auto* thread = new JournalThread(journal);
    thread->setPriorityPercent(80);
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(journal.waitFor([&] { return !journal.events.empty(); }));
    {
        std::lock_guard<std::mutex> lock(journal.mutex);
        journal.release = true;
        journal.changed.notify_all();
    }
    ASSERT_TRUE(journal.waitFor([&] { return journal.deleted; }));
    // Read without the lock, since the deletion is the last thing the thread writes to the
    // journal.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"entry", "exit", "deleted"}));
    EXPECT_NE(journal.entryThread, std::this_thread::get_id());
    EXPECT_EQ(journal.deleteThread, journal.entryThread);
    EXPECT_TRUE(log.entries().empty());
}

TEST(ThreadDetached, SecondStartCreatesNoSecondThread) {
    Journal journal;
    auto* thread = new JournalThread(journal);
    thread->setPriorityPercent(0);
    thread->setRoundRobin(true); // as the one-shot worker starts
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(journal.waitFor([&] { return !journal.events.empty(); }));
    // Entry is still blocked, so the object is alive for the second call.
    EXPECT_TRUE(thread->start());
    {
        std::lock_guard<std::mutex> lock(journal.mutex);
        journal.release = true;
        journal.changed.notify_all();
    }
    ASSERT_TRUE(journal.waitFor([&] { return journal.deleted; }));
    // A second thread would have added a second entry event, so the true from the second start
    // does not mean that one was created.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"entry", "exit", "deleted"}));
}

} // namespace thread_detached_test
} // namespace kestro
