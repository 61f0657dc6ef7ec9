#include "engine/workers/WorkerThread.h"
#include "platform/cpu/ProcessorFeatures.h"
#include "tests/engine/workers/WorkerTestSupport.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kestro {
namespace worker_thread_test {

using test::Gate;
using test::JournalUnit;
using test::WorkJournal;
using Events = std::vector<std::string>;

// A worker that notes in the journal when its thread deletes it.
class ObservedWorker : public WorkerThread {
public:
    ObservedWorker(std::int32_t number, std::shared_ptr<WorkJournal> journal)
        : WorkerThread(number), journal_(std::move(journal)) {}
    ~ObservedWorker() override { journal_->add("worker deleted"); }

private:
    std::shared_ptr<WorkJournal> journal_;
};

class WorkerThreadTest : public testing::Test {
protected:
    void SetUp() override {
        worker = new ObservedWorker(3, journal);
        ASSERT_TRUE(worker->start());
    }
    void TearDown() override {
        if (worker) {
            EXPECT_TRUE(worker->stopAndJoin(10000));
        }
        EXPECT_TRUE(journal->waitFor("worker deleted"));
    }

    // Posts a marker, wakes the worker and waits until the round got there.
    void runRoundUntil(const std::string& marker) {
        auto unit = std::make_shared<JournalUnit>(marker, journal);
        markers.push_back(unit);
        worker->postWorkUnit(unit.get());
        worker->wake();
        ASSERT_TRUE(journal->waitFor(marker));
    }

    // Journal events other than the markers and the worker's deletion.
    Events jobs() {
        Events out;
        for (const std::string& e : journal->snapshot())
            if (e.rfind("end", 0) != 0 && e != "worker deleted")
                out.push_back(e);
        return out;
    }

    test::LogCapture log;
    std::shared_ptr<WorkJournal> journal = std::make_shared<WorkJournal>();
    std::vector<std::shared_ptr<JournalUnit>> markers;
    WorkerThread* worker = nullptr;
};

TEST_F(WorkerThreadTest, RoundRunsEveryPostingOnceInOrderOnTheWorker) {
    JournalUnit a("A", journal), b("B", journal);
    std::atomic<bool> onOtherThread{false};
    const auto testThread = std::this_thread::get_id();
    a.action = [&] { onOtherThread = std::this_thread::get_id() != testThread; };
    worker->postWorkUnit(&a);
    worker->postWorkUnit(&b);
    worker->postWorkUnit(&a);
    worker->postWorkUnit(nullptr);
    runRoundUntil("end1");
    EXPECT_EQ(jobs(), (Events{"A", "B", "A"}));
    EXPECT_TRUE(onOtherThread);
    EXPECT_TRUE(log.contains("3 WorkerThread in"));

    runRoundUntil("end2"); // run once, then forgotten
    EXPECT_EQ(jobs(), (Events{"A", "B", "A"}));
}

TEST_F(WorkerThreadTest, InUseFromAPostUntilARemovalEmptiesTheList) {
    JournalUnit a("A", journal), b("B", journal);
    EXPECT_FALSE(worker->inUse());
    worker->postWorkUnit(&a);
    worker->postWorkUnit(&b);
    EXPECT_TRUE(worker->inUse());
    worker->removeWorkUnit(&a);
    EXPECT_TRUE(worker->inUse()); // B still waits
    runRoundUntil("end1");
    EXPECT_EQ(jobs(), (Events{"B"}));
    EXPECT_TRUE(worker->inUse()); // stays woken after every block

    worker->removeWorkUnit(&b); // already run: the list is empty
    EXPECT_FALSE(worker->inUse());
    worker->removeWorkUnit(&a);
    EXPECT_FALSE(worker->inUse());

    worker->postWorkUnit(&a);
    worker->removeWorkUnit(&a);
    worker->wake(); // not in use: no round
    runRoundUntil("end2");
    EXPECT_EQ(jobs(), (Events{"B"}));
}

TEST_F(WorkerThreadTest, UnitPostedDuringARoundRunsInTheNextRound) {
    JournalUnit a("A", journal), b("B", journal);
    a.action = [&] { worker->postWorkUnit(&b); };
    worker->postWorkUnit(&a);
    runRoundUntil("end1");
    EXPECT_EQ(jobs(), (Events{"A"}));
    runRoundUntil("end2");
    EXPECT_EQ(jobs(), (Events{"A", "B"}));
}

TEST_F(WorkerThreadTest, RemovalTakesEveryPendingPosting) {
    JournalUnit a("A", journal), b("B", journal);
    worker->postWorkUnit(&a);
    worker->postWorkUnit(&b);
    worker->postWorkUnit(&a);
    worker->removeWorkUnit(&a);
    runRoundUntil("end1");
    EXPECT_EQ(jobs(), (Events{"B"}));
}

// A module's destructor removes its unit while the worker runs it: the
// removal returns only after the job has finished.
TEST_F(WorkerThreadTest, RemovalWaitsForTheRoundRunningTheUnit) {
    Gate gate;
    JournalUnit slow("slow", journal);
    slow.action = [&] {
        gate.pass();
        journal->add("slow done");
    };
    worker->postWorkUnit(&slow);
    worker->wake();
    ASSERT_TRUE(journal->waitFor("slow"));

    std::thread remover([&] {
        worker->removeWorkUnit(&slow);
        journal->add("removed");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(journal->contains("removed"));
    gate.release();
    remover.join();
    EXPECT_EQ(jobs(), (Events{"slow", "slow done", "removed"}));
}

TEST_F(WorkerThreadTest, JobMayRemoveItselfAndLaterUnitsOfItsRound) {
    JournalUnit a("A", journal), b("B", journal), c("C", journal);
    a.action = [&] {
        worker->removeWorkUnit(&a);
        worker->removeWorkUnit(&b);
    };
    worker->postWorkUnit(&a);
    worker->postWorkUnit(&b);
    worker->postWorkUnit(&c);
    runRoundUntil("end1");
    EXPECT_EQ(jobs(), (Events{"A", "C"}));
}

#if defined(__SSE__)
TEST_F(WorkerThreadTest, FlushesDenormalsForARoundOnlyWithTheSwitchOn) {
    constexpr unsigned kFlush = 0x8040;
    ASSERT_EQ(_mm_getcsr() & kFlush, 0u);
    const ProcessorFeatures saved = ProcessorFeatures::current();
    std::atomic<unsigned> seen{0};
    JournalUnit probe("probe", journal);
    probe.action = [&] { seen = _mm_getcsr(); };

    ProcessorFeatures on = saved;
    on.sse2 = true;
    ProcessorFeatures::setCurrent(on);
    worker->postWorkUnit(&probe);
    runRoundUntil("end1");
    EXPECT_EQ(seen & kFlush, kFlush);

    ProcessorFeatures off = saved;
    off.sse2 = false;
    ProcessorFeatures::setCurrent(off);
    worker->postWorkUnit(&probe);
    runRoundUntil("end2");
    EXPECT_EQ(seen & kFlush, 0u); // restored after the first round, untouched now

    ProcessorFeatures::setCurrent(saved);
}
#endif

TEST_F(WorkerThreadTest, StopAndJoinGivesUpAfterTheBoundWhileAJobHangs) {
    Gate gate;
    auto stuck = std::make_shared<JournalUnit>("stuck", journal);
    stuck->action = [&gate] { gate.pass(); };
    markers.push_back(stuck);
    worker->postWorkUnit(stuck.get());
    worker->wake();
    ASSERT_TRUE(journal->waitFor("stuck"));

    EXPECT_FALSE(worker->stopAndJoin(50));
    EXPECT_TRUE(log.containsError("WorkerThread did not end within 50 ms"));
    worker = nullptr; // its thread owns it now
    EXPECT_FALSE(journal->contains("worker deleted"));
    gate.release(); // the job returns and the thread ends on its own
    EXPECT_TRUE(journal->waitFor("worker deleted")); // before the gate goes
}

// Stops that race the thread's start: each must end the thread, and the
// stopping side must be done with the object before the thread deletes it
// (the sanitizer build sees it when not).
TEST(WorkerThread, StopRightAfterStartEndsTheThread) {
    auto journal = std::make_shared<WorkJournal>();
    for (int i = 0; i < 50; ++i) {
        auto* worker = new ObservedWorker(i, journal);
        ASSERT_TRUE(worker->start());
        EXPECT_TRUE(worker->stopAndJoin(10000));
    }
    EXPECT_EQ(journal->snapshot(), Events(50, "worker deleted"));
}

} // namespace worker_thread_test
} // namespace kestro
