/*
 * Drives audio blocks through the device manager and checks what happens between the begin and the
 * end of each: sample and host time, pre-block listeners, sync sources, post-block listeners, the
 * processor's floating-point state and the wake-up of the worker. Journalling listeners record the
 * order of calls and can run an action from inside the block, which lets a test read thread state
 * there or hold a list busy. The later tests check that a block neither allocates nor waits for a
 * list another thread holds, and that lists can change while blocks run. The device manager and
 * the worker pool are process-wide, so each test undoes what it changed there.
 */
#include "engine/clock/Clock.h"
#include "engine/clock/ClockListener.h"
#include "engine/device/DeviceManager.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceManager.h"
#include "engine/workers/DSPWorkerThreadPool.h"
#include "platform/cpu/ProcessorFeatures.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/InstanceFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kestro {
namespace block_cycle_test {

using test::InstanceFixture;

// Waits for other threads; long enough for any loaded machine.
constexpr auto kPatience = std::chrono::seconds(60);

// Runs one whole block on the calling thread, so listeners it reaches are called on that thread
// too.
void runBlock(VorbelInstance& instance) {
    DeviceManager& dm = DeviceManager::instance();
    dm.beginBlock(&instance);
    dm.endBlock(&instance);
}

// The action runs inside the clock's tick, on the ticking thread; a blocking action therefore
// keeps the clock's list in use.
struct JournalClockListener : ClockListener {
    explicit JournalClockListener(std::vector<std::string>& journal) : journal(journal) {}
    void clockTick(std::uint64_t time, bool pre) override {
        journal.push_back((pre ? "pre@" : "post@") + std::to_string(time));
        if (action)
            action();
    }
    std::vector<std::string>& journal;
    std::function<void()> action;
};

// The journal is optional here, so a source can take part in a block without adding entries. The
// action runs before the base class connects its listeners, while the manager is still going
// through its sources.
struct JournalSyncSource : SyncSource {
    explicit JournalSyncSource(std::vector<std::string>* journal = nullptr) : journal(journal) {}
    void connectListeners() override {
        if (journal)
            journal->push_back("sync");
        if (action)
            action();
        SyncSource::connectListeners();
    }
    std::string getSourceUID() const override { return "UID_source"; }
    std::vector<std::string>* journal;
    std::function<void()> action;
};

// Holds a thread inside a listener until released.
class Gate {
public:
    // The flags make the order of arrival irrelevant: a waiter that comes late still sees
    // entered_, and once released_ is set later callers pass straight through. Nothing resets
    // them, so each use needs a new gate.
    void enterAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    // Returns false when nobody entered within kPatience, so a stuck thread fails the test instead
    // of hanging it.
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return entered_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

class BlockCycleTest : public InstanceFixture {};

TEST_F(BlockCycleTest, SampleTimeAdvancesByTheBlockSize) {
    const struct {
        std::int32_t block;
        int blocks;
    } cases[] = {{512, 10}, {64, 3}, {4096, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        VorbelInstance& inst = makeInitialised(44100, c.block);
        DeviceManager& dm = DeviceManager::instance();
        EXPECT_EQ(dm.getSampleTime(&inst), 0u);
        for (int i = 0; i < c.blocks; ++i) {
            dm.beginBlock(&inst);
            // Inside a block the time is that of its first sample; the end of the block advances
            // it. With blocks of 64 the three rounds see 0, 64 and 128, and 192 is left after the
            // last.
            EXPECT_EQ(dm.getSampleTime(&inst), static_cast<std::uint64_t>(i) * c.block);
            dm.endBlock(&inst);
        }
        EXPECT_EQ(dm.getSampleTime(&inst), static_cast<std::uint64_t>(c.blocks) * c.block);

        dm.resetSampleTime(&inst);
        EXPECT_EQ(dm.getSampleTime(&inst), 0u);
        dm.beginBlock(&inst);
        EXPECT_EQ(dm.getSampleTime(&inst), 0u);
        dm.endBlock(&inst);
        EXPECT_EQ(dm.getSampleTime(&inst), static_cast<std::uint64_t>(c.block));
        // Ends this round's instance before the next is made; inst must not be used after this.
        instance.reset();
    }
}

TEST_F(BlockCycleTest, ClockListenersAndSyncSourcesRunInBlockOrder) {
    VorbelInstance& inst = makeInitialised(44100, 512);
    std::vector<std::string> calls;
    JournalClockListener pre(calls);
    JournalClockListener post(calls);
    JournalSyncSource source(&calls);
    inst.addPreClockListener(&pre);
    inst.addPostClockListener(&post);
    inst.getSyncSourceManager()->addSource(&source);

    runBlock(inst);
    runBlock(inst);
    // Both ticks of a block carry its start time: post@0 comes before the clock moves on to 512.
    EXPECT_EQ(calls, (std::vector<std::string>{"pre@0", "sync", "post@0", "pre@512", "sync", "post@512"}));

    EXPECT_TRUE(inst.removePreClockListener(&pre));
    EXPECT_TRUE(inst.removePostClockListener(&post));
    inst.getSyncSourceManager()->removeSource(&source);
    calls.clear();
    runBlock(inst);
    EXPECT_TRUE(calls.empty());
}

TEST_F(BlockCycleTest, HostTimeIsTakenAtTheStartOfTheBlock) {
    VorbelInstance& inst = makeInitialised();
    auto now = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
    };
    // Reads the clock on both sides of the call, so the time taken must lie between the two; this
    // needs the same monotonic clock the manager uses.
    const std::uint64_t before = now();
    DeviceManager::instance().beginBlock(&inst);
    const std::uint64_t after = now();
    const std::uint64_t taken = DeviceManager::instance().getHostTimeNanos(&inst);
    DeviceManager::instance().endBlock(&inst);
    EXPECT_GE(taken, before);
    EXPECT_LE(taken, after);
    // Ending the block leaves the time taken at its start unchanged.
    EXPECT_EQ(DeviceManager::instance().getHostTimeNanos(&inst), taken);
}

#if defined(__SSE2__)
// The listeners read the SSE control register from inside the block, once near each end. The bits
// must be set there only when the processor features report SSE2, and the caller's value must be
// back afterwards.
TEST_F(BlockCycleTest, DenormalsFlushOnlyInsideTheBlock) {
    constexpr std::uint32_t kBits = 0x8040;
    const ProcessorFeatures probed = ProcessorFeatures::current();
    if (!probed.sse2)
        GTEST_SKIP() << "no SSE2";
    VorbelInstance& inst = makeInitialised();
    std::vector<std::string> unused;
    JournalClockListener pre(unused);
    JournalClockListener post(unused);
    std::uint32_t seenPre = 0;
    std::uint32_t seenPost = 0;
    pre.action = [&] { seenPre = _mm_getcsr(); };
    post.action = [&] { seenPost = _mm_getcsr(); };
    inst.addPreClockListener(&pre);
    inst.addPostClockListener(&post);

    const std::uint32_t original = _mm_getcsr();
    for (bool sse2 : {true, false}) {
        SCOPED_TRACE(sse2);
        ProcessorFeatures features = probed;
        features.sse2 = sse2;
        ProcessorFeatures::setCurrent(features);
        // Cleared first, so that bits seen inside can only have been set by the block.
        const std::uint32_t outside = original & ~kBits;
        _mm_setcsr(outside);
        runBlock(inst);
        EXPECT_EQ(seenPre & kBits, sse2 ? kBits : 0u);
        EXPECT_EQ(seenPost & kBits, sse2 ? kBits : 0u);
        EXPECT_EQ(_mm_getcsr(), outside);
    }
    // The features are process-wide and the register belongs to this thread, so both are put back
    // for the tests that follow.
    ProcessorFeatures::setCurrent(probed);
    _mm_setcsr(original);
}
#endif

TEST_F(BlockCycleTest, TheEndOfABlockWakesTheWorker) {
    // The flag is atomic because the worker sets it while the test polls it.
    struct Flag : WorkUnit {
        void doWork() override { done = true; }
        std::atomic<bool> done{false};
    } unit;
    VorbelInstance& inst = makeInitialised();
    DSPWorkerThreadPool& pool = DSPWorkerThreadPool::instance();
    ASSERT_TRUE(pool.init(0));
    pool.worker()->postWorkUnit(&unit);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // A wake-up given while the worker was still settling is repeated by the
    // next block.
    while (!unit.done && std::chrono::steady_clock::now() < deadline) {
        runBlock(inst);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(unit.done);
    // The worker is stopped before unit leaves scope, since the pool was given only a pointer to
    // it.
    EXPECT_TRUE(pool.stopAndJoin(5000));
    DSPWorkerThreadPool::release();
}

TEST_F(BlockCycleTest, BlocksAllocateNothingAfterWarmUp) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    VorbelInstance& inst = makeInitialised();
    std::vector<std::string> calls;
    // Room for far more than the 128 entries counted below, so the journal itself never grows. Its
    // texts, such as post@34304, are short enough for the inline storage of common string
    // implementations.
    calls.reserve(4096);
    JournalClockListener pre(calls);
    JournalClockListener post(calls);
    JournalSyncSource source;
    inst.addPreClockListener(&pre);
    inst.addPostClockListener(&post);
    inst.getSyncSourceManager()->addSource(&source);
    DSPWorkerThreadPool::instance().init(0);
    struct Nothing : WorkUnit {
        void doWork() override {}
    } unit;
    // Gives the worker a unit, so the wake-up at the end of a block is exercised with work posted.
    DSPWorkerThreadPool::instance().worker()->postWorkUnit(&unit);
    for (int i = 0; i < 4; ++i)
        runBlock(inst);
    // Drops the warm-up entries but keeps the reserved capacity.
    calls.clear();

    DeviceManager& dm = DeviceManager::instance();
    const float load = 0.25f;
    // Created after the setup and the warm-up, so their allocations stay out of the count.
    test::AllocationCounter counter;
    for (int i = 0; i < 64; ++i) {
        dm.isPlaying(&inst, false);
        dm.beginBlock(&inst);
        dm.getSampleTime(&inst);
        dm.endBlock(&inst);
        dm.setCPULoads(&inst, &load, 1);
        dm.setOverloadFlag(&inst);
    }
    EXPECT_EQ(counter.count(), 0u);
    // 64 blocks with one pre and one post entry each; the source has no journal and adds none.
    EXPECT_EQ(calls.size(), 128u);
    DSPWorkerThreadPool::instance().worker()->removeWorkUnit(&unit);
    DSPWorkerThreadPool::instance().stopAndJoin(5000);
    DSPWorkerThreadPool::release();
}

// While another thread holds one of the lists a block touches, the block
// goes on without it instead of waiting.
TEST_F(BlockCycleTest, ABusyListIsSkippedNotWaitedFor) {
    enum class Busy { PreClock, PostClock, SyncSources };
    const struct {
        Busy busy;
        const char* name;
    } cases[] = {{Busy::PreClock, "pre-block clock list"},
                 {Busy::PostClock, "post-block clock list"},
                 {Busy::SyncSources, "sync source list"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VorbelInstance& inst = makeInitialised();
        Gate gate;
        std::thread::id holder;
        std::atomic<int> renderCalls{0};
        std::vector<std::string> unused;
        JournalClockListener listener(unused);
        JournalSyncSource source;
        // The holding thread stops at the gate inside the list's own call; a call from another
        // thread is counted as one the block made.
        auto onCall = [&] {
            if (std::this_thread::get_id() == holder)
                gate.enterAndWait();
            else
                ++renderCalls;
        };
        listener.action = onCall;
        source.action = onCall;
        std::function<void()> hold;
        if (c.busy == Busy::PreClock) {
            inst.addPreClockListener(&listener);
            hold = [&] { inst.getClock()->tickPre(0); };
        } else if (c.busy == Busy::PostClock) {
            inst.addPostClockListener(&listener);
            hold = [&] { inst.getClock()->tickPost(0); };
        } else {
            inst.getSyncSourceManager()->addSource(&source);
            hold = [&] { inst.getSyncSourceManager()->publish(); };
        }
        std::thread holding([&] {
            // Set before the list is entered. The block starts only after the gate reports this
            // thread inside, so its reads of holder come after this write.
            holder = std::this_thread::get_id();
            hold();
        });
        ASSERT_TRUE(gate.waitEntered());

        auto block = std::async(std::launch::async, [&] { runBlock(inst); });
        // The result is kept rather than asserted here, because the gate must open and both
        // threads must end either way. A block stuck on the list is freed by the release and then
        // reported.
        const bool finished = block.wait_for(kPatience) == std::future_status::ready;
        gate.release();
        holding.join();
        block.wait();
        EXPECT_TRUE(finished) << "the block waited for the busy list";
        EXPECT_EQ(renderCalls, 0);
        // The skipped list doesn't cost the block its time: it still advances by 512 samples.
        EXPECT_EQ(DeviceManager::instance().getSampleTime(&inst), 512u);

        // Free again: the next block reaches the list.
        runBlock(inst);
        // This block runs on the test's own thread, not the holder's, so it is counted instead of
        // stopping at the gate.
        EXPECT_EQ(renderCalls, 1);
        inst.removePreClockListener(&listener);
        inst.removePostClockListener(&listener);
        // The round used only one of the three lists, but all are cleared before the listener and
        // source leave scope.
        inst.getSyncSourceManager()->removeSource(&source);
        instance.reset();
    }
}

TEST_F(BlockCycleTest, ListsChangeWhileBlocksRun) {
    VorbelInstance& inst = makeInitialised(44100, 256);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> blocks{0};
    std::thread render([&] {
        while (!done) {
            runBlock(inst);
            ++blocks;
        }
    });
    // Only the render thread appends here while it runs; this thread never reads it.
    std::vector<std::string> unused;
    JournalClockListener listener(unused);
    JournalSyncSource source;
    for (int i = 0; i < 500; ++i) {
        inst.addPreClockListener(&listener);
        inst.getSyncSourceManager()->addSource(&source);
        inst.removePreClockListener(&listener);
        inst.getSyncSourceManager()->removeSource(&source);
    }
    done = true;
    // Joined before the listener and the source leave scope, and before the two counts are
    // compared.
    render.join();
    // Each finished block must have advanced the time by its 256 samples, whatever happened to the
    // lists meanwhile.
    EXPECT_EQ(DeviceManager::instance().getSampleTime(&inst), blocks * 256u);
}

} // namespace block_cycle_test
} // namespace kestro
