/*
 * Creates one pool on demand and holds its worker between start and stop. Once the pool exists,
 * instance reads its pointer without locking; creation and deletion share a mutex. The destructor
 * and stopAndJoin both take the worker out by exchange, so only one of them gets to stop it.
 */
#include "engine/workers/DSPWorkerThreadPool.h"

#include "platform/log/TraceLog.h"

#include <mutex>

namespace kestro {

namespace {
std::atomic<DSPWorkerThreadPool*> thePool{nullptr};
std::mutex creation;
} // namespace

DSPWorkerThreadPool& DSPWorkerThreadPool::instance() {
    DSPWorkerThreadPool* pool = thePool.load(std::memory_order_acquire);
    if (pool)
        return *pool;
    std::lock_guard<std::mutex> lock(creation);
    // Another thread may have created the pool before the lock was gained; the mutex already
    // orders this load, so relaxed is enough.
    pool = thePool.load(std::memory_order_relaxed);
    if (!pool) {
        pool = new DSPWorkerThreadPool();
        thePool.store(pool, std::memory_order_release);
    }
    return *pool;
}

bool DSPWorkerThreadPool::exists() { return thePool.load(std::memory_order_acquire) != nullptr; }

void DSPWorkerThreadPool::release() {
    std::lock_guard<std::mutex> lock(creation);
    delete thePool.exchange(nullptr, std::memory_order_acq_rel);
}

DSPWorkerThreadPool::~DSPWorkerThreadPool() {
    // The thread ends and deletes the worker on its own; nobody waits here.
    if (WorkerThread* worker = worker_.exchange(nullptr, std::memory_order_acq_rel))
        worker->requestStop();
}

bool DSPWorkerThreadPool::init(std::int32_t count) {
    if (worker()) {
        TraceLog::error("DSPWorkerThreadPool::init: the worker runs already");
        return false;
    }
    count_ = count;
    auto* worker = new WorkerThread(count);
    if (!worker->start()) {
        // Never started, so still ours to delete; start() logged why.
        delete worker;
        return false;
    }
    worker_.store(worker, std::memory_order_release);
    return true;
}

bool DSPWorkerThreadPool::stopAndJoin(std::uint32_t timeoutMs) {
    WorkerThread* worker = worker_.exchange(nullptr, std::memory_order_acq_rel);
    // No worker counts as ended. After a timeout the pointer is gone too, so a second call returns
    // true at once.
    return !worker || worker->stopAndJoin(timeoutMs);
}

} // namespace kestro
