/*
 * Takes the pool through its life: start, refused second start, stop, restart and release. Tests
 * get the pool from instance(), and TearDown joins a running worker before it releases the pool,
 * so the next test begins without one. Log lines come from the worker's thread, so tests poll for
 * them.
 */
#include "engine/workers/DSPWorkerThreadPool.h"
#include "tests/engine/workers/WorkerTestSupport.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestro {
namespace dsp_worker_thread_pool_test {

using test::JournalUnit;
using test::WorkJournal;

class DSPWorkerThreadPoolTest : public testing::Test {
protected:
    void TearDown() override {
        // The release test has already given up the pool by now, so there may be nothing to join.
        if (DSPWorkerThreadPool::exists()) {
            EXPECT_TRUE(DSPWorkerThreadPool::instance().stopAndJoin(10000));
        }
        DSPWorkerThreadPool::release();
    }

    // The worker logs from its own thread; wait for the line before the
    // capture goes away.
    bool waitForLog(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The log is looked at before the clock, so a line that is already there returns true at
        // once.
        while (!log.contains(line)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // As a member it outlives TearDown, so it still captures while the worker is being joined.
    test::LogCapture log;
};

TEST_F(DSPWorkerThreadPoolTest, InitStartsOneWorkerThatRunsPostedUnits) {
    DSPWorkerThreadPool& pool = DSPWorkerThreadPool::instance();
    EXPECT_EQ(pool.worker(), nullptr);
    ASSERT_TRUE(pool.init(0));
    ASSERT_NE(pool.worker(), nullptr);
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(pool.worker()->workerNumber(), 0);
    EXPECT_TRUE(waitForLog("0 WorkerThread in"));

    auto journal = std::make_shared<WorkJournal>();
    JournalUnit job("job", journal);
    pool.worker()->postWorkUnit(&job);
    pool.worker()->wake();
    EXPECT_TRUE(journal->waitFor("job"));
    // The unit writes to the journal before doWork returns, so the wait above does not prove that
    // it has finished. The removal does, and must come before job leaves the stack.
    pool.worker()->removeWorkUnit(&job);
}

TEST_F(DSPWorkerThreadPoolTest, SecondInitIsRefusedAndKeepsTheWorker) {
    DSPWorkerThreadPool& pool = DSPWorkerThreadPool::instance();
    ASSERT_TRUE(pool.init(0));
    WorkerThread* first = pool.worker();
    EXPECT_FALSE(pool.init(0));
    EXPECT_TRUE(log.containsError("DSPWorkerThreadPool::init: the worker runs already"));
    EXPECT_EQ(pool.worker(), first);
    EXPECT_TRUE(waitForLog("0 WorkerThread in"));
}

TEST_F(DSPWorkerThreadPoolTest, StopAndJoinEndsTheWorkerAndAllowsANewStart) {
    DSPWorkerThreadPool& pool = DSPWorkerThreadPool::instance();
    EXPECT_TRUE(pool.stopAndJoin(10)); // nothing to stop
    ASSERT_TRUE(pool.init(0));
    EXPECT_TRUE(pool.stopAndJoin(10000));
    EXPECT_EQ(pool.worker(), nullptr);
    ASSERT_TRUE(pool.init(0));
    EXPECT_NE(pool.worker(), nullptr);
    EXPECT_TRUE(waitForLog("0 WorkerThread in"));
}

TEST_F(DSPWorkerThreadPoolTest, ReleaseWithoutJoinLeavesTheThreadToEndAlone) {
    ASSERT_TRUE(DSPWorkerThreadPool::instance().init(0));
    // After the release TearDown has no worker left to join, so this wait has to come first.
    EXPECT_TRUE(waitForLog("0 WorkerThread in"));
    DSPWorkerThreadPool::release();
    EXPECT_FALSE(DSPWorkerThreadPool::exists());
}

} // namespace dsp_worker_thread_pool_test
} // namespace kestro
