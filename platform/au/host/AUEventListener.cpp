/*
 * Keeps unit events in a queue between the threads that post them and the one that handles them.
 * enqueue copies an event into a ring of fixed size, and dispatch takes the events out one by one
 * and passes them to the callback. head_ and count_ mark the queued part of the ring and change
 * only under lock_.
 */
#include "platform/au/host/AUEventListener.h"

#include "platform/au/AUConstants.h"
#include "platform/au/host/AUEventHub.h"
#include "platform/au/host/AudioUnitCalls.h"

#include <mutex>

namespace kestro::au {

// A capacity of 0 becomes 1, because ring indices are taken modulo the size.
AUEventListener::AUEventListener(Proc proc, void* userData, std::size_t capacity)
    : proc_(proc), userData_(userData), ring_(capacity ? capacity : 1) {
    AUEventHub::instance().attachListener(this);
}

AUEventListener::~AUEventListener() { AUEventHub::instance().removeListener(this); }

OSStatus AUEventListener::addEventType(void* object, const AudioUnitEvent& event) {
    return AUEventHub::instance().add(this, object, event);
}

OSStatus AUEventListener::removeEventType(void* object, const AudioUnitEvent& event) {
    return AUEventHub::instance().remove(this, object, event);
}

void AUEventListener::enqueue(void* object, const AudioUnitEvent& event, UInt64 hostTimeNanos) {
    std::lock_guard<SpinLock> guard(lock_);
    if (count_ == ring_.size()) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // With size 4, head_ 3 and count_ 2, slots 3 and 0 are in use and the event goes to (3 + 2) %
    // 4 = 1.
    ring_[(head_ + count_) % ring_.size()] = {object, event, hostTimeNanos};
    ++count_;
}

void AUEventListener::forgetUnit(AudioUnit unit) {
    std::lock_guard<SpinLock> guard(lock_);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        const Pending& p = ring_[(head_ + i) % ring_.size()];
        const AudioUnit of = p.event.mEventType == kAudioUnitEvent_PropertyChange
                                 ? p.event.mArgument.mProperty.mAudioUnit
                                 : p.event.mArgument.mParameter.mAudioUnit;
        // Kept events close up towards head_ in their order; kept never passes i, so no unread
        // entry is overwritten.
        if (of != unit)
            ring_[(head_ + kept++) % ring_.size()] = p;
    }
    count_ = kept;
}

std::size_t AUEventListener::dispatch() {
    std::size_t delivered = 0;
    for (;;) {
        Pending p;
        {
            // Held only for taking one event out. The callback runs unlocked and may cause new
            // events, which this same loop then delivers too.
            std::lock_guard<SpinLock> guard(lock_);
            if (count_ == 0)
                break;
            p = ring_[head_];
            head_ = (head_ + 1) % ring_.size();
            --count_;
        }
        AudioUnitParameterValue value = 0;
        if (p.event.mEventType == kAudioUnitEvent_ParameterValueChange) {
            const AudioUnitParameter& param = p.event.mArgument.mParameter;
            AudioUnitGetParameter(param.mAudioUnit, param.mParameterID, param.mScope, param.mElement, &value);
        }
        if (proc_)
            proc_(userData_, p.object, &p.event, p.hostTime, value);
        ++delivered;
    }
    return delivered;
}

} // namespace kestro::au
