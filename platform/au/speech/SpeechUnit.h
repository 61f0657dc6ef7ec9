#pragma once

#include "platform/au/AUBase.h"
#include "platform/au/host/ComponentRegistry.h"
#include "platform/au/speech/SpeechChannel.h"

#include <memory>

namespace kestro::au::speech {

// The speech unit ('augn' 'ttsp'): a generator with one mono output that
// plays what is spoken on its speech channel (property 3331, a
// SpeechChannel). Built into the host's component registry.
class SpeechUnit : public AUBase {
public:
    explicit SpeechUnit(AudioComponentInstance instance);

    UInt32 SupportedNumChannels(const AUChannelInfo** out) override;
    OSStatus Initialize() override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) override;

    // The registry's entry of the unit.
    static ComponentRegistry::BuiltIn component();

private:
    std::unique_ptr<SpeechChannelRecord> channel_;
};

} // namespace kestro::au::speech
