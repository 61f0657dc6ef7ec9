/*
 * Drains the send queue on a thread of its own until asked to stop. The stop flag and the exit
 * flag live in a shared control block, so both sides can use them whatever becomes of the thread
 * object.
 */
#include "engine/osc/OSCClientThread.h"

#include "engine/osc/OSCSendQueue.h"
#include "platform/log/TraceLog.h"

#include <vector>

namespace kestro {

OSCClientThread::OSCClientThread(std::shared_ptr<OSCClientThreadControl> control, OSCSendQueue& queue)
    : control_(std::move(control)), queue_(queue) {
    TraceLog::info("OSCClientThread::OSCClientThread()");
    setPriorityPercent(50);
}

OSCClientThread::~OSCClientThread() {
    TraceLog::info("OSCClientThread::~OSCClientThread() in");
    TraceLog::info("OSCClientThread::~OSCClientThread() out");
}

void* OSCClientThread::Entry() {
    TraceLog::info("OSCClientThread::entry()");
    std::vector<OSCSendRequest> work(OSCSendQueue::kCapacity);
    while (!control_->stopRequested.load()) {
        const std::size_t n = queue_.takeAll(work, 2000, control_->stopRequested);
        // The stop flag is not checked here, so a batch once taken is worked through to its end.
        for (std::size_t i = 0; i < n; ++i) {
            // A failed send is dropped without retry.
            work[i].endpoint->send(work[i].data.data(), work[i].length);
            // The slots are reused, so without this an idle thread would keep its hold on the last
            // endpoints.
            work[i].endpoint.reset();
        }
    }
    TraceLog::info("OSCClientThread::Entry() intercepted die signal");
    TraceLog::info("OSCClientThread exited");
    // Must come after the last use of queue_, because the client may let the queue go once it sees
    // this.
    control_->exited.store(true);
    return nullptr;
}

void OSCClientThread::die(OSCClientThreadControl& control, OSCSendQueue& queue) {
    TraceLog::info("OSCClientThread::die() in");
    // Set before the wake, so that the woken thread finds the request.
    control.stopRequested.store(true);
    queue.wake();
    TraceLog::info("OSCClientThread::die() out");
}

} // namespace kestro
