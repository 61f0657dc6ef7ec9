#pragma once

#include "platform/au/AUTypes.h"

namespace kestro::au {

class AUBase;

// The properties every unit answers the same way, ahead of the unit's own
// GetPropertyInfo, GetProperty and SetProperty: class information,
// parameter list and information, fast dispatch, stream formats, element
// counts, latency, channel table, maximum frames, value strings, channel
// layouts and tags, tail time, render callbacks and host callbacks.
// Each call answers false when id is not one of them (result untouched).
class AUStandardProperties {
public:
    static bool getInfo(AUBase& unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                        UInt32& size, bool& writable, OSStatus& result);
    // out has room for the size getInfo answered.
    static bool get(AUBase& unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                    void* out, OSStatus& result);
    static bool set(AUBase& unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                    const void* data, UInt32 size, OSStatus& result);
};

} // namespace kestro::au
