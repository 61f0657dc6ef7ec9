#include "modules/mididevice/MIDIControllerQueue.h"

#include "platform/log/TraceLog.h"

namespace kestro {

bool MIDIControllerQueue::queue(std::int32_t id, double value) {
    if (id < 0 || id >= MIDIControllerTable::kSlots)
        return false;
    const std::uint64_t order = nextOrder_.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> pending(pendingMutex_, std::try_to_lock);
    std::unique_lock<std::mutex> overflow(overflowMutex_, std::try_to_lock);
    if (pending.owns_lock()) {
        if (overflow.owns_lock())
            pending_.takeNewer(overflow_);
        pending_.set(id, value, order);
        return true;
    }
    if (overflow.owns_lock()) {
        overflow_.set(id, value, order);
        return true;
    }
    // Both busy: a block is moving the tables. Only the render thread may
    // not wait; any other waits for the pending table, or a controller's
    // last change would never be sent.
    if (TraceLog::isRenderThread())
        return false;
    pending.lock();
    pending_.set(id, value, order);
    return true;
}

// The overflow is taken too, or a value that went there would wait for the
// next change of any controller; of two values of one controller the newer
// is sent. Never both locks at once, so a change made meanwhile finds one
// of them free.
bool MIDIControllerQueue::take(MIDIControllerTable& sending) {
    bool took = false;
    {
        std::unique_lock<std::mutex> pending(pendingMutex_, std::try_to_lock);
        if (pending.owns_lock()) {
            sending.takeNewer(pending_);
            took = true;
        }
    }
    std::unique_lock<std::mutex> overflow(overflowMutex_, std::try_to_lock);
    if (overflow.owns_lock() && overflow_.count() > 0)
        sending.takeNewer(overflow_);
    return took;
}

} // namespace kestro
