#pragma once

#include "platform/au/AUTypes.h"
#include "platform/au/SpinLock.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace kestro::au {

// A host's listener for events of units: parameter gestures and value
// changes posted by units (AUEventListenerNotify) and property changes.
// Events are queued (any thread, never blocking, a bounded queue made at
// construction) and delivered by dispatch() on the thread that owns the
// listener, as a run loop would. A value-change event is delivered with the
// parameter's value read from the unit at delivery.
class AUEventListener {
public:
    using Proc = void (*)(void* userData, void* object, const AudioUnitEvent* event, UInt64 eventHostTimeNanos,
                          AudioUnitParameterValue parameterValue);
    // A parameter registration with this id matches every parameter.
    static constexpr AudioUnitParameterID kAnyParameter = 0xFFFFFFFF;

    AUEventListener(Proc proc, void* userData, std::size_t capacity = 1024);
    // Unregisters everything; no event reaches the listener afterwards.
    ~AUEventListener();

    AUEventListener(const AUEventListener&) = delete;
    AUEventListener& operator=(const AUEventListener&) = delete;

    // Owner's thread. Listens to one parameter event type of one parameter,
    // or to one property of a unit (which installs a property listener on
    // the unit). object is handed back with every matching event.
    OSStatus addEventType(void* object, const AudioUnitEvent& event);
    OSStatus removeEventType(void* object, const AudioUnitEvent& event);

    // Owner's thread: delivers the queued events in order; answers how many.
    std::size_t dispatch();
    // Events lost because the queue was full.
    std::size_t droppedEvents() const { return dropped_.load(std::memory_order_relaxed); }

    // Called by the event hub; any thread.
    void enqueue(void* object, const AudioUnitEvent& event, UInt64 hostTimeNanos);
    // Drops queued events of unit (it is about to go away).
    void forgetUnit(AudioUnit unit);

private:
    struct Pending {
        void* object;
        AudioUnitEvent event;
        UInt64 hostTime;
    };

    Proc proc_;
    void* userData_;
    SpinLock lock_;
    std::vector<Pending> ring_;
    std::size_t head_ = 0;  // next to deliver
    std::size_t count_ = 0; // queued
    std::atomic<std::size_t> dropped_{0};
};

} // namespace kestro::au
