#pragma once

#include "platform/au/AUComponent.h"
#include "platform/au/host/AudioUnitCalls.h"

#include <memory>

namespace kestro::au {

// One unit opened by a host: owns the instance record (with the event hook
// of AUEventHub) and closes the unit when destroyed. Host's main thread.
class HostedUnit {
public:
    // Factory form. Null with status set when the factory gives no
    // interface (kAudioUnitErr_FailedInitialization) or Open fails.
    static std::unique_ptr<HostedUnit> openWithFactory(AudioComponentFactoryFunction factory,
                                                       const AudioComponentDescription& description,
                                                       OSStatus& status);
    // Entry form.
    static std::unique_ptr<HostedUnit> openWithEntry(ComponentEntryFunction entry,
                                                     const AudioComponentDescription& description, OSStatus& status);

    ~HostedUnit();
    HostedUnit(const HostedUnit&) = delete;
    HostedUnit& operator=(const HostedUnit&) = delete;

    AudioUnit unit() const { return record_.get(); }
    const AudioComponentDescription& description() const { return record_->description; }

    template <class T>
    OSStatus get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& out) const {
        UInt32 size = sizeof(T);
        return AudioUnitGetProperty(unit(), id, scope, element, &out, &size);
    }
    template <class T>
    OSStatus set(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const T& value) const {
        return AudioUnitSetProperty(unit(), id, scope, element, &value, sizeof(T));
    }

private:
    explicit HostedUnit(const AudioComponentDescription& description);

    std::unique_ptr<OpaqueAudioComponentInstance> record_;
};

} // namespace kestro::au
