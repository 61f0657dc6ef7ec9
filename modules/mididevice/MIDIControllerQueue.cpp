#include "modules/mididevice/MIDIControllerQueue.h"

namespace kestro {

bool MIDIControllerQueue::queue(std::int32_t id, double value) {
    if (id < 0 || id >= MIDIControllerTable::kSlots)
        return false;
    std::unique_lock<std::mutex> pending(pendingMutex_, std::try_to_lock);
    std::unique_lock<std::mutex> overflow(overflowMutex_, std::try_to_lock);
    if (pending.owns_lock()) {
        if (overflow.owns_lock()) {
            // The pending value of an id is the newer one.
            pending_.addMissing(overflow_);
            overflow_.clear();
        }
        pending_.set(id, value);
        return true;
    }
    if (overflow.owns_lock()) {
        overflow_.set(id, value);
        return true;
    }
    return false;
}

// The overflow is taken too, or a value that went there would wait for the
// next change of any controller; never both locks at once, so a change
// made meanwhile finds one of them free.
bool MIDIControllerQueue::take(MIDIControllerTable& sending) {
    bool took = false;
    {
        std::unique_lock<std::mutex> pending(pendingMutex_, std::try_to_lock);
        if (pending.owns_lock()) {
            sending.takeAll(pending_);
            took = true;
        }
    }
    std::unique_lock<std::mutex> overflow(overflowMutex_, std::try_to_lock);
    if (overflow.owns_lock() && overflow_.count() > 0) {
        sending.addMissing(overflow_);
        overflow_.clear();
    }
    return took;
}

} // namespace kestro
