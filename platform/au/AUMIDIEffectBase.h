/*
 * Combines an audio effect with MIDI input by inheriting both bases and overriding the two
 * property queries, where the bases' answers have to be merged.
 */
#pragma once

#include "platform/au/AUEffectBase.h"
#include "platform/au/AUMIDIBase.h"

namespace kestro::au {

// An effect that also takes MIDI from the host.
class AUMIDIEffectBase : public AUEffectBase, public AUMIDIBase {
public:
    // Forwards to the constructor below with numInputs and numOutputs both 1.
    explicit AUMIDIEffectBase(AudioComponentInstance instance, bool processesInPlace = true);
    AUMIDIEffectBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs,
                     bool processesInPlace = true);

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
};

} // namespace kestro::au
