/*
 * Joins the effect and MIDI bases into one unit. Each property query goes to the MIDI delegate
 * first and reaches AUEffectBase only when the delegate returns false, so the MIDI names property
 * is settled before the effect base sees it.
 */
#include "platform/au/AUMIDIEffectBase.h"

namespace kestro::au {

AUMIDIEffectBase::AUMIDIEffectBase(AudioComponentInstance instance, bool processesInPlace)
    : AUMIDIEffectBase(instance, 1, 1, processesInPlace) {}

// AUEffectBase comes first in the class's base list and is therefore built first, so AUMIDIBase
// binds its reference to a finished AUBase.
AUMIDIEffectBase::AUMIDIEffectBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs,
                                   bool processesInPlace)
    : AUEffectBase(instance, numInputs, numOutputs, processesInPlace), AUMIDIBase(static_cast<AUBase&>(*this)) {}

OSStatus AUMIDIEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                           UInt32& outDataSize, bool& outWritable) {
    OSStatus result = 0;
    if (DelegateGetPropertyInfo(id, scope, element, outDataSize, outWritable, result))
        return result;
    return AUEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUMIDIEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       void* outData) {
    OSStatus result = 0;
    if (DelegateGetProperty(id, scope, element, outData, result))
        return result;
    return AUEffectBase::GetProperty(id, scope, element, outData);
}

} // namespace kestro::au
