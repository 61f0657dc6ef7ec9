/*
 * Carries requests from posting threads to the GUI thread through two lists. post appends to
 * incoming_ under addMutex_; OnIdle moves that batch to working_ in one short locked step, then
 * hands each request to run, which picks the media pool call. The queue is a singleton that
 * instance() makes on demand and release() deletes.
 */
#include "engine/idle/MainDispatchQueue.h"

#include "engine/idle/HostGUITimer.h"
#include "engine/idle/MediaPoolService.h"
#include "engine/threads/MutexLocker.h"
#include "platform/log/TraceLog.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace kestro {

namespace {

std::atomic<MainDispatchQueue*> theQueue{nullptr};
std::mutex queueCreation;

std::string pathOf(const MainDispatchRequest& request) {
    return std::string(request.path, ::strnlen(request.path, MainDispatchRequest::kPathSize));
}

} // namespace

MainDispatchQueue& MainDispatchQueue::instance() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished queue.
    MainDispatchQueue* queue = theQueue.load(std::memory_order_acquire);
    if (queue)
        return *queue;
    std::lock_guard<std::mutex> lock(queueCreation);
    // Another thread may have made the queue while this one waited for the lock, so look again;
    // the mutex already orders this load.
    queue = theQueue.load(std::memory_order_relaxed);
    if (!queue) {
        queue = new MainDispatchQueue();
        theQueue.store(queue, std::memory_order_release);
    }
    return *queue;
}

bool MainDispatchQueue::exists() { return theQueue.load(std::memory_order_acquire) != nullptr; }

void MainDispatchQueue::release() {
    // Holding the creation lock keeps instance() from building a new queue until the old one is
    // deleted. The pointer is already null when the destructor runs.
    std::lock_guard<std::mutex> lock(queueCreation);
    delete theQueue.exchange(nullptr, std::memory_order_acq_rel);
}

MainDispatchQueue::MainDispatchQueue() : addMutex_("MDQAddQ") {}

MainDispatchQueue::~MainDispatchQueue() {
    // The start-up registered the queue with the GUI group; a timer call
    // after the queue is gone must not reach it.
    if (HostGUITimer::exists())
        HostGUITimer::instance().removeListener(this);
}

void MainDispatchQueue::post(const MainDispatchRequest& request) {
    MutexLocker lock(addMutex_);
    // With 4096 requests waiting, the next one is only counted. Requests already moved to working_
    // take up no room here.
    if (incoming_.size() >= kMaxWaiting) {
        ++dropped_;
        return;
    }
    incoming_.push_back(request);
    // The GUI thread reads the path as text; a poster that filled all of it
    // must not make it read past the record.
    incoming_.back().path[MainDispatchRequest::kPathSize - 1] = '\0';
}

void MainDispatchQueue::OnIdle(double) {
    // A nested tick leaves the rest of working_ to the outer loop, which keeps the posting order.
    if (busy_)
        return;
    busy_ = true;
    std::size_t dropped = 0;
    {
        MutexLocker lock(addMutex_);
        working_.insert(working_.end(), incoming_.begin(), incoming_.end());
        incoming_.clear();
        std::swap(dropped, dropped_);
    }
    if (dropped > 0)
        TraceLog::errorf("MainDispatchQueue dropped %zu requests: more than %zu waited", dropped, kMaxWaiting);
    // The work runs without the lock so posting threads never wait for a load.
    while (!working_.empty()) {
        // Copied out first, because pop_front destroys the element that run still needs.
        const MainDispatchRequest request = working_.front();
        working_.pop_front();
        run(request);
    }
    busy_ = false;
}

void MainDispatchQueue::run(const MainDispatchRequest& request) {
    if (request.kind != MainDispatchRequest::kLoadMediaFile &&
        request.kind != MainDispatchRequest::kUnloadMediaFile &&
        request.kind != MainDispatchRequest::kReloadWrittenFile) {
        TraceLog::errorf("Unknown event! (%d)", static_cast<int>(request.kind));
        return;
    }
    MediaPoolService* pool = MediaPoolService::get();
    const std::string path = pathOf(request);
    if (!pool) {
        TraceLog::errorf("MainDispatchQueue: no media pool for %s", path.c_str());
        return;
    }
    if (request.kind == MainDispatchRequest::kLoadMediaFile)
        pool->internalizeIEEE(path);
    else if (request.kind == MainDispatchRequest::kReloadWrittenFile)
        pool->reloadWritten(path);
    else
        pool->unload(path);
}

} // namespace kestro
