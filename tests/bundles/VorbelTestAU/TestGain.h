#pragma once

#include "platform/au/AUEffectBase.h"

namespace kestro::testau {

// A gain effect for the end-to-end tests of the Audio Unit layer.
// Parameter 0 "Gain" (0 to 2, default 1) scales the input; parameter 1
// "Latency" (milliseconds) is what the unit reports as its latency and
// announces as a latency change when it moves.
class TestGain : public au::AUEffectBase {
public:
    enum Parameter : au::AudioUnitParameterID { kGain = 0, kLatencyMs = 1 };

    explicit TestGain(au::AudioComponentInstance instance);

    void PostConstructor() override;
    au::UInt32 Version() override { return 0x00010200; }
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo** out) override;
    au::OSStatus GetParameterInfo(au::AudioUnitScope scope, au::AudioUnitParameterID id,
                                  au::AudioUnitParameterInfo& info) override;
    au::OSStatus SetParameter(au::AudioUnitParameterID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                              au::Float32 value, au::UInt32 bufferOffset) override;
    au::Float64 GetLatency() override;
    bool SupportsTail() override { return true; }
    au::Float64 GetTailTime() override { return 0.25; }
    au::OSStatus ProcessBufferLists(au::AudioUnitRenderActionFlags& flags, const au::AudioBufferList& input,
                                    au::AudioBufferList& output, au::UInt32 frames) override;
};

} // namespace kestro::testau
