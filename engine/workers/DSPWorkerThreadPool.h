#pragma once

#include "engine/workers/WorkerThread.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// The process-wide owner of the one-shot WorkerThread. Start-up calls
// init(0) before the first audio block; the device manager wakes worker()
// after every block; modules post and remove their units on worker().
class DSPWorkerThreadPool {
public:
    // Any thread; created on first use.
    static DSPWorkerThreadPool& instance();
    static bool exists();
    // Shutdown and tests: deletes the pool, which asks the worker to stop
    // without waiting for it (use stopAndJoin first to wait).
    static void release();

    DSPWorkerThreadPool(const DSPWorkerThreadPool&) = delete;
    DSPWorkerThreadPool& operator=(const DSPWorkerThreadPool&) = delete;

    // Start-up thread. Creates and starts the worker, numbered count in log
    // lines; false (logged) when a worker runs already or the thread cannot
    // start. Dedicated DSP workers for counts above 0 are not made.
    bool init(std::int32_t count);

    // Any thread; null before init and after stopAndJoin.
    WorkerThread* worker() const { return worker_.load(std::memory_order_acquire); }
    std::int32_t count() const { return count_; }

    // Shutdown, once no audio block runs and no unit is posted any more:
    // stops the worker and waits at most timeoutMs for its thread to end.
    // True when it ended (or none ran). worker() is null afterwards, and
    // init may start a new one.
    bool stopAndJoin(std::uint32_t timeoutMs);

private:
    DSPWorkerThreadPool() = default;
    ~DSPWorkerThreadPool();

    std::int32_t count_ = 0;
    std::atomic<WorkerThread*> worker_{nullptr};
};

} // namespace kestro
