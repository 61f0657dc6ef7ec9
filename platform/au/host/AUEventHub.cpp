/*
 * Passes parameter and property events on to registered listeners. Events come in through
 * notifyHook or, for properties, through a callback installed on the unit, and post queues them to
 * the registrations that match. add and remove keep a count per unit and property, so the callback
 * goes in with the first registration and out with the last. propertyMutex_ guards these counts
 * and the set of attached listeners; registrations are changed outside that lock.
 */
#include "platform/au/host/AUEventHub.h"

#include "platform/au/AUConstants.h"
#include "platform/au/host/AUEventListener.h"
#include "platform/au/host/AudioUnitCalls.h"

#include <chrono>
#include <vector>

namespace kestro::au {

namespace {

AudioUnit unitOf(const AudioUnitEvent& e) {
    // The argument is a union, so the event type decides which member may be read.
    return e.mEventType == kAudioUnitEvent_PropertyChange ? e.mArgument.mProperty.mAudioUnit
                                                          : e.mArgument.mParameter.mAudioUnit;
}

UInt64 nowNanos() {
    // The steady clock does not jump when the wall clock is set, so time stamps do not run
    // backwards.
    return static_cast<UInt64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

} // namespace

AUEventHub& AUEventHub::instance() {
    static AUEventHub hub;
    return hub;
}

void AUEventHub::notifyHook(void* hub, void* sendingListener, void*, const AudioUnitEvent* event) {
    if (hub && event)
        static_cast<AUEventHub*>(hub)->post(sendingListener, *event);
}

// r is the registration and p the event. The order matters, because only the parameter ID in r is
// tested as a wildcard.
bool AUEventHub::matches(const AudioUnitEvent& r, const AudioUnitEvent& p) {
    if (r.mEventType != p.mEventType)
        return false;
    if (p.mEventType == kAudioUnitEvent_PropertyChange) {
        const AudioUnitProperty& a = r.mArgument.mProperty;
        const AudioUnitProperty& b = p.mArgument.mProperty;
        return a.mAudioUnit == b.mAudioUnit && a.mPropertyID == b.mPropertyID && a.mScope == b.mScope &&
               a.mElement == b.mElement;
    }
    const AudioUnitParameter& a = r.mArgument.mParameter;
    const AudioUnitParameter& b = p.mArgument.mParameter;
    if (a.mAudioUnit != b.mAudioUnit)
        return false;
    // The wildcard covers scope and element too, but the unit and the event type must still agree.
    if (a.mParameterID == AUEventListener::kAnyParameter)
        return true;
    return a.mParameterID == b.mParameterID && a.mScope == b.mScope && a.mElement == b.mElement;
}

bool AUEventHub::sameRegistration(const Registration& r, AUEventListener* l, void* object, const AudioUnitEvent& e) {
    // IDs are compared again because matches lets a wildcard registration accept a single
    // parameter; without this, removing parameter 5 would also drop the wildcard.
    return r.listener == l && r.object == object && matches(r.event, e) &&
           (e.mEventType == kAudioUnitEvent_PropertyChange ||
            r.event.mArgument.mParameter.mParameterID == e.mArgument.mParameter.mParameterID);
}

void AUEventHub::post(void* sendingListener, const AudioUnitEvent& event) {
    // Taken once, so the receivers of one event get the same time.
    const UInt64 time = nowNanos();
    registrations_.forEach([&](const Registration& r) {
        // The sender is skipped so that it does not hear its own change back.
        if (r.listener != sendingListener && matches(r.event, event))
            r.listener->enqueue(r.object, event, time);
    });
}

void AUEventHub::propertyChanged(void* hub, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element) {
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_PropertyChange;
    event.mArgument.mProperty = {unit, id, scope, element};
    // No sender is known here. As add refuses a null listener, passing null skips nobody.
    static_cast<AUEventHub*>(hub)->post(nullptr, event);
}

OSStatus AUEventHub::add(AUEventListener* listener, void* object, const AudioUnitEvent& event) {
    if (!listener || event.mEventType > kAudioUnitEvent_PropertyChange || !unitOf(event))
        return kAudio_ParamError;
    if (event.mEventType == kAudioUnitEvent_PropertyChange) {
        std::lock_guard<std::mutex> guard(propertyMutex_);
        const auto key = std::make_pair(unitOf(event), event.mArgument.mProperty.mPropertyID);
        // A new key starts at 0, so the first registration installs the callback and later ones
        // just raise the count. Erasing the key on failure lets the next add try again.
        if (propertyListeners_[key]++ == 0) {
            const OSStatus status = AudioUnitAddPropertyListener(key.first, key.second, &propertyChanged, this);
            if (status != noErr) {
                propertyListeners_.erase(key);
                return status;
            }
        }
    }
    registrations_.add({listener, object, event});
    return noErr;
}

void AUEventHub::releasePropertyListener(AudioUnit unit, AudioUnitPropertyID id) {
    std::lock_guard<std::mutex> guard(propertyMutex_);
    const auto it = propertyListeners_.find({unit, id});
    if (it == propertyListeners_.end())
        return;
    if (--it->second == 0) {
        AudioUnitRemovePropertyListenerWithUserData(unit, id, &propertyChanged, this);
        propertyListeners_.erase(it);
    }
}

OSStatus AUEventHub::remove(AUEventListener* listener, void* object, const AudioUnitEvent& event) {
    const std::size_t removed =
        registrations_.removeIf([&](const Registration& r) { return sameRegistration(r, listener, object, event); });
    // add raised the count once per registration, so it must drop once for each one removed, or
    // the callback would outlive its last user.
    if (event.mEventType == kAudioUnitEvent_PropertyChange)
        for (std::size_t i = 0; i < removed; ++i)
            releasePropertyListener(unitOf(event), event.mArgument.mProperty.mPropertyID);
    return noErr;
}

void AUEventHub::attachListener(AUEventListener* listener) {
    std::lock_guard<std::mutex> guard(propertyMutex_);
    listeners_.insert(listener);
}

void AUEventHub::removeListener(AUEventListener* listener) {
    // Gathered during the removal and released after it, so the unit is not called from inside the
    // list's own pass.
    std::vector<AudioUnitEvent> properties;
    registrations_.removeIf([&](const Registration& r) {
        if (r.listener != listener)
            return false;
        if (r.event.mEventType == kAudioUnitEvent_PropertyChange)
            properties.push_back(r.event);
        return true;
    });
    for (const auto& e : properties)
        releasePropertyListener(unitOf(e), e.mArgument.mProperty.mPropertyID);
    // Locked only after the loop, because releasePropertyListener takes the same mutex, which is
    // not recursive.
    std::lock_guard<std::mutex> guard(propertyMutex_);
    listeners_.erase(listener);
}

void AUEventHub::forgetUnit(AudioUnit unit) {
    std::vector<AudioUnitEvent> properties;
    registrations_.removeIf([&](const Registration& r) {
        if (unitOf(r.event) != unit)
            return false;
        if (r.event.mEventType == kAudioUnitEvent_PropertyChange)
            properties.push_back(r.event);
        return true;
    });
    for (const auto& e : properties)
        releasePropertyListener(unit, e.mArgument.mProperty.mPropertyID);
    std::lock_guard<std::mutex> guard(propertyMutex_);
    // Listeners are told after the unit's registrations are removed, and the lock keeps the set
    // from changing during the loop.
    for (AUEventListener* l : listeners_)
        l->forgetUnit(unit);
}

} // namespace kestro::au
