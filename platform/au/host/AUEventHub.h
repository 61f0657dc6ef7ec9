#pragma once

#include "platform/au/AUTypes.h"
#include "platform/au/CallbackList.h"

#include <map>
#include <set>
#include <mutex>
#include <utility>

namespace kestro::au {

class AUEventListener;

// The process's router of unit events to AUEventListeners. Units reach it
// through the event hook that HostedUnit puts into every instance record
// (notifyHook with this hub as context); property changes reach it through
// property listeners it installs on the units. Posting is allowed on any
// thread and never blocks or allocates.
class AUEventHub {
public:
    static AUEventHub& instance();

    static void notifyHook(void* hub, void* sendingListener, void* sendingObject, const AudioUnitEvent* event);
    void post(void* sendingListener, const AudioUnitEvent& event);

    // Host threads.
    OSStatus add(AUEventListener* listener, void* object, const AudioUnitEvent& event);
    OSStatus remove(AUEventListener* listener, void* object, const AudioUnitEvent& event);
    void attachListener(AUEventListener* listener);
    // Unregisters everything of listener.
    void removeListener(AUEventListener* listener);
    // Before a unit is disposed of: its registrations and queued events go.
    void forgetUnit(AudioUnit unit);

private:
    struct Registration {
        AUEventListener* listener;
        void* object;
        AudioUnitEvent event;
    };

    static bool sameRegistration(const Registration& r, AUEventListener* l, void* object, const AudioUnitEvent& e);
    static bool matches(const AudioUnitEvent& registered, const AudioUnitEvent& posted);
    static void propertyChanged(void* hub, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element);
    void releasePropertyListener(AudioUnit unit, AudioUnitPropertyID id);

    CallbackList<Registration> registrations_;
    std::mutex propertyMutex_;
    std::map<std::pair<AudioUnit, AudioUnitPropertyID>, int> propertyListeners_;
    std::set<AUEventListener*> listeners_;
};

} // namespace kestro::au
