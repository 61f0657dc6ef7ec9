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

bool MIDIControllerQueue::take(MIDIControllerTable& sending) {
    std::unique_lock<std::mutex> pending(pendingMutex_, std::try_to_lock);
    if (!pending.owns_lock())
        return false;
    sending.takeAll(pending_);
    return true;
}

} // namespace kestro
