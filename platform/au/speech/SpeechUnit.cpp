/*
 * Wraps a speech channel as a generator unit. The host fetches the channel's pointer through a
 * property and speaks on it directly, while Render() pulls the queued samples from the same
 * channel. Other properties go to AUBase, and component() supplies the entry by which the registry
 * can create the unit.
 */
#include "platform/au/speech/SpeechUnit.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUDispatch.h"
#include "platform/au/AUHostingTypes.h"
#include "platform/au/AUPlugInFactory.h"

#include <cstring>

namespace kestro::au::speech {

namespace {
// One layout: no input channels and one output channel.
const AUChannelInfo kMono[] = {{0, 1}};
}

// No input elements and one output element. The channel's rate is provisional until Initialize()
// reads the output format.
SpeechUnit::SpeechUnit(AudioComponentInstance instance)
    : AUBase(instance, 0, 1), channel_(std::make_unique<SpeechChannelRecord>(44100.0)) {}

UInt32 SpeechUnit::SupportedNumChannels(const AUChannelInfo** out) {
    if (out)
        *out = kMono;
    return 1;
}

OSStatus SpeechUnit::Initialize() {
    // Speech is fitted to this rate when it is spoken, and samples already queued are not
    // converted, so the host should speak after initializing.
    channel_->setRate(GetStreamFormat(kAudioUnitScope_Output, 0).mSampleRate);
    return noErr;
}

OSStatus SpeechUnit::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& outDataSize, bool& outWritable) {
    if (id == kAudioUnitProperty_SpeechChannel && scope == kAudioUnitScope_Global) {
        outDataSize = sizeof(SpeechChannel);
        outWritable = false;
        return noErr;
    }
    return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus SpeechUnit::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData) {
    if (id == kAudioUnitProperty_SpeechChannel && scope == kAudioUnitScope_Global) {
        SpeechChannel channel = channel_.get();
        // Copies the pointer, not the channel. The unit keeps ownership, so the host must not use
        // it once the unit is closed. outData needs room for one pointer, the size given by
        // GetPropertyInfo().
        std::memcpy(outData, &channel, sizeof channel);
        return noErr;
    }
    return AUBase::GetProperty(id, scope, element, outData);
}

OSStatus SpeechUnit::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32 frames) {
    AudioBufferList* out = GetOutput(0).BufferList();
    if (!out)
        return kAudioUnitErr_NoConnection;
    // read() uses up what it copies, so the loop relies on the mono output having a single buffer.
    for (UInt32 c = 0; c < out->mNumberBuffers; ++c)
        channel_->read(static_cast<Float32*>(out->mBuffers[c].mData), frames);
    return noErr;
}

ComponentRegistry::BuiltIn SpeechUnit::component() {
    ComponentRegistry::BuiltIn unit;
    unit.name = "Kestro: Speech Synthesis";
    // Type, subtype and manufacturer, the codes a host looks the unit up by; flags and mask are 0.
    unit.description = {fourCC("augn"), fourCC("ttsp"), fourCC("Kstr"), 0, 0};
    // Major version in the upper 16 bits, then minor and patch in 8 bits each: 1.0.0.
    unit.version = 0x00010000;
    unit.factory = [](const AudioComponentDescription* d) {
        return AUPlugInFactory<SpeechUnit, &AUDispatch::LookupBase>::Factory(d);
    };
    return unit;
}

} // namespace kestro::au::speech
