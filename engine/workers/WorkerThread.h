#pragma once

#include "engine/threads/Condition.h"
#include "engine/threads/ThreadDetached.h"
#include "engine/workers/WorkUnit.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

// The background thread that runs one-shot WorkUnits away from the render
// thread. Units are posted to a list; the device manager wakes the thread
// after every audio block while the worker is in use; each wake-up runs one
// round: the list is taken whole and emptied, then every unit of it runs in
// posting order. A unit posted during a round runs in the next one; a unit
// posted twice runs twice.
//
// Like every ThreadDetached the object lives on the heap and, once started,
// belongs to its thread, which deletes it after a stop request. Lowest
// priority of the default policy, round robin.
class WorkerThread : public ThreadDetached {
public:
    static constexpr std::size_t kReservedUnits = 32;

    // workerNumber only appears in log lines.
    explicit WorkerThread(std::int32_t workerNumber);
    ~WorkerThread() override;

    // Render or GUI thread; takes "WTM" for the append. Sets in use.
    void postWorkUnit(WorkUnit* unit);

    // GUI thread (or a job on the worker). Takes every pending posting of
    // the unit off the list, clears in use when the list is then empty, and
    // waits for a round that may be running the unit, so the unit can be
    // destroyed once this returns. Called from a job it does not wait (the
    // round is its own) but keeps the unit from running later in the round.
    void removeWorkUnit(WorkUnit* unit);

    // Render thread, at the end of a block: when in use, asks for a round
    // and signals "WT". Never waits for the round.
    void wake();
    // Render thread: the same without waiting for "WT". When the lock is
    // busy the signal is not sent; a worker that checked the request just
    // before it then sleeps until the next block's wake-up.
    void tryWake();

    bool inUse() const { return inUse_.load(std::memory_order_acquire); }
    std::int32_t workerNumber() const { return workerNumber_; }

    // Owner, at shutdown: asks the thread to end. For a started worker the
    // object may be deleted by its thread as soon as this returns.
    void requestStop();

    // Owner, at shutdown, for a started worker and never from a job: asks the
    // thread to end and waits at most timeoutMs for it to finish (a running
    // job finishes first). True when the thread has ended; either way the
    // object must not be used afterwards.
    bool stopAndJoin(std::uint32_t timeoutMs);

    void* Entry() override;

private:
    class ExitLatch;
    // Tells the joiner when the object is gone; declared first so it is
    // destroyed last.
    struct ExitNotifier {
        std::shared_ptr<ExitLatch> latch;
        ~ExitNotifier();
    };

    bool waitForRequest();
    void runRound();
    bool onWorkerThreadUnitsLocked() const;

    ExitNotifier exit_;
    std::int32_t workerNumber_;
    Condition wake_;   // "WT": the thread sleeps on it between rounds
    Condition units_;  // "WTM": guards the lists and the round state; removals wait on it
    std::vector<WorkUnit*> pending_;  // under "WTM"
    std::vector<WorkUnit*> round_;    // the running round's copy; worker thread only
    bool roundRunning_ = false;       // under "WTM"
    std::uint64_t roundNumber_ = 0;   // under "WTM"
    bool threadKnown_ = false;        // under "WTM"
    pthread_t thread_{};              // under "WTM"
    std::atomic<bool> inUse_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> runRequested_{false};
};

} // namespace kestro
