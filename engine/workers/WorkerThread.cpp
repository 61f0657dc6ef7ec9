#include "engine/workers/WorkerThread.h"

#include "engine/threads/MutexLocker.h"
#include "platform/cpu/ProcessorFeatures.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <ctime>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kestro {

namespace {

// Flush-to-zero and denormals-are-zero in the SSE control word.
constexpr unsigned kFlushDenormals = 0x8040;

// Sets flush-to-zero for one round when the process runs with denormal
// flushing; otherwise leaves the control word alone.
class DenormalFlush {
public:
    DenormalFlush() {
#if defined(__SSE__)
        if (ProcessorFeatures::current().sse2) {
            saved_ = _mm_getcsr();
            _mm_setcsr(saved_ | kFlushDenormals);
            changed_ = true;
        }
#endif
    }
    ~DenormalFlush() {
#if defined(__SSE__)
        if (changed_)
            _mm_setcsr(saved_);
#endif
    }
    DenormalFlush(const DenormalFlush&) = delete;
    DenormalFlush& operator=(const DenormalFlush&) = delete;

private:
    unsigned saved_ = 0;
    bool changed_ = false;
};

void sleepBriefly() {
    timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

} // namespace

// Shared by the worker and whoever joins it, so it outlives the worker.
class WorkerThread::ExitLatch {
public:
    ExitLatch() : condition_("WTExit") {}

    void markDone() {
        MutexLocker lock(condition_);
        done_ = true;
        condition_.broadcast();
    }

    bool waitDone(std::uint32_t timeoutMs) {
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        MutexLocker lock(condition_);
        if (!lock.locked())
            return false;
        while (!done_) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const long long spentMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
            if (spentMs >= timeoutMs)
                return false;
            condition_.waitMs(static_cast<std::uint32_t>(timeoutMs - spentMs));
        }
        return true;
    }

private:
    Condition condition_;
    bool done_ = false;
};

WorkerThread::ExitNotifier::~ExitNotifier() { latch->markDone(); }

WorkerThread::WorkerThread(std::int32_t workerNumber)
    : exit_{std::make_shared<ExitLatch>()}, workerNumber_(workerNumber), wake_("WT"), units_("WTM") {
    setPriorityPercent(0);
    setRoundRobin(true);
    pending_.reserve(kReservedUnits);
    round_.reserve(kReservedUnits);
}

WorkerThread::~WorkerThread() = default;

void WorkerThread::postWorkUnit(WorkUnit* unit) {
    if (!unit)
        return;
    MutexLocker lock(units_);
    pending_.push_back(unit);
    inUse_.store(true, std::memory_order_release);
}

void WorkerThread::removeWorkUnit(WorkUnit* unit) {
    if (!unit)
        return;
    MutexLocker lock(units_);
    // Every posting goes: the poster is about to be destroyed.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), unit), pending_.end());
    if (pending_.empty())
        inUse_.store(false, std::memory_order_release);
    if (!lock.locked())
        return;

    if (onWorkerThreadUnitsLocked()) {
        // A job removing a unit: waiting would wait for itself. The round's
        // copy is this thread's own, so the unit is simply skipped there.
        std::replace(round_.begin(), round_.end(), unit, static_cast<WorkUnit*>(nullptr));
        return;
    }
    // Only the round already running can hold the unit; a later one cannot.
    const std::uint64_t round = roundNumber_;
    while (roundRunning_ && roundNumber_ == round)
        units_.waitMs(100);
}

bool WorkerThread::onWorkerThreadUnitsLocked() const {
    return threadKnown_ && pthread_equal(thread_, pthread_self());
}

void WorkerThread::wake() {
    if (!inUse_.load(std::memory_order_acquire))
        return;
    runRequested_.store(true, std::memory_order_release);
    MutexLocker lock(wake_);
    wake_.signal();
}

void WorkerThread::tryWake() {
    if (!inUse_.load(std::memory_order_acquire))
        return;
    runRequested_.store(true, std::memory_order_release);
    if (!wake_.tryLock())
        return;
    wake_.signal();
    wake_.unlock();
}

void WorkerThread::requestStop() {
    // Set under "WT": the thread decides to end only while it holds "WT", so
    // it cannot delete this object before the unlock below is done with it.
    MutexLocker lock(wake_);
    stop_.store(true, std::memory_order_release);
    wake_.signal();
}

bool WorkerThread::stopAndJoin(std::uint32_t timeoutMs) {
    // Our own reference: the object may be gone right after requestStop.
    const std::shared_ptr<ExitLatch> latch = exit_.latch;
    requestStop();
    const bool ended = latch->waitDone(timeoutMs);
    if (!ended)
        TraceLog::errorf("WorkerThread did not end within %u ms", static_cast<unsigned>(timeoutMs));
    return ended;
}

void* WorkerThread::Entry() {
    TraceLog::infof("%d WorkerThread in", static_cast<int>(workerNumber_));
    {
        MutexLocker lock(units_);
        thread_ = pthread_self();
        threadKnown_ = true;
    }
    while (waitForRequest())
        runRound();
    return nullptr;
}

bool WorkerThread::waitForRequest() {
    bool failed = false;
    bool keepRunning = true;
    {
        MutexLocker lock(wake_);
        failed = !lock.locked();
        // Checked under "WT" so a request made just before the wait is not lost.
        while (!failed && !stop_.load(std::memory_order_acquire) &&
               !runRequested_.load(std::memory_order_acquire))
            failed = !wake_.wait();
        if (lock.locked())
            keepRunning = !stop_.load(std::memory_order_acquire);
    }
    // The failure is logged by the condition; pause rather than spin on it.
    if (failed)
        sleepBriefly();
    return keepRunning;
}

void WorkerThread::runRound() {
    // Cleared before the list is taken, so a wake-up during the round asks
    // for another round instead of being lost.
    runRequested_.store(false, std::memory_order_release);
    {
        MutexLocker lock(units_);
        round_.assign(pending_.begin(), pending_.end());
        pending_.clear();
        roundRunning_ = true;
        ++roundNumber_;
    }
    {
        DenormalFlush flush;
        for (std::size_t i = 0; i < round_.size(); ++i) {
            if (WorkUnit* unit = round_[i])
                unit->doWork();
        }
    }
    round_.clear();
    MutexLocker lock(units_);
    roundRunning_ = false;
    units_.broadcast();
}

} // namespace kestro
