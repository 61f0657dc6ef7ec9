/*
 * Scales audio by one parameter and reports another to the host as latency. Both values live in
 * the global element: PostConstructor stores the starting values, SetParameter changes them, and
 * ProcessBufferLists and GetLatency read them back on each call, so no second copy has to be kept
 * in step.
 */
#include "tests/bundles/VorbelTestAU/TestGain.h"

#include "platform/au/AUConstants.h"

#include <algorithm>
#include <cstring>

namespace kestro::testau {

using namespace au;

namespace {
// Input and output channel counts in pairs: mono to mono or stereo to stereo. SupportedNumChannels
// returns the number of pairs, so its 2 must change with this table.
const AUChannelInfo kChannels[] = {{1, 1}, {2, 2}};
}

TestGain::TestGain(AudioComponentInstance instance) : AUEffectBase(instance) {}

void TestGain::PostConstructor() {
    AUEffectBase::PostConstructor();
    // These match the default values that GetParameterInfo reports.
    GlobalElement().SetParameter(kGain, 1.0f);
    GlobalElement().SetParameter(kLatencyMs, 0.0f);
}

UInt32 TestGain::SupportedNumChannels(const AUChannelInfo** out) {
    if (out)
        *out = kChannels;
    return 2;
}

OSStatus TestGain::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) {
    if (scope != kAudioUnitScope_Global || id > kLatencyMs)
        return kAudioUnitErr_InvalidParameter;
    const char* name = id == kGain ? "Gain" : "Latency";
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.unit = id == kGain ? kAudioUnitParameterUnit_LinearGain : kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    info.maxValue = id == kGain ? 2.0f : 1000.0f;
    info.defaultValue = id == kGain ? 1.0f : 0.0f;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    return noErr;
}

OSStatus TestGain::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                Float32 value, UInt32 bufferOffset) {
    // The old value must be fetched before the base class handles the new one. The announcement
    // comes last, so a host that responds by asking for the latency gets the new figure. Setting
    // 10 over 10 announces nothing.
    Float32 previous = 0.0f;
    const bool latency = scope == kAudioUnitScope_Global && id == kLatencyMs &&
                         GlobalElement().TryGetParameter(kLatencyMs, previous);
    const OSStatus result = AUEffectBase::SetParameter(id, scope, element, value, bufferOffset);
    if (result == noErr && latency && previous != value)
        PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    return result;
}

// The parameter is in milliseconds and the result in seconds: 250 gives 0.25.
Float64 TestGain::GetLatency() { return GlobalElement().GetParameter(kLatencyMs) * 0.001; }

OSStatus TestGain::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& input,
                                      AudioBufferList& output, UInt32 frames) {
    // Read once, so the whole block has one gain even if the parameter moves meanwhile.
    const Float32 gain = GlobalElement().GetParameter(kGain);
    const UInt32 channels = std::min(input.mNumberBuffers, output.mNumberBuffers);
    for (UInt32 c = 0; c < channels; ++c) {
        const auto* in = static_cast<const Float32*>(input.mBuffers[c].mData);
        auto* out = static_cast<Float32*>(output.mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i)
            out[i] = in[i] * gain;
    }
    return noErr;
}

} // namespace kestro::testau
