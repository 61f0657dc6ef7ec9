#pragma once

#include "platform/au/AUBase.h"

#include <atomic>

namespace kestro::au {

// A unit with one input and one output bus (or the counts given) that
// processes the input into the output. Adds the bypass (21) and in-place
// processing (29) properties in the global scope; the kit only stores the
// in-place flag for the unit to read.
class AUEffectBase : public AUBase {
public:
    explicit AUEffectBase(AudioComponentInstance instance, bool processesInPlace = true);
    AUEffectBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs,
                 bool processesInPlace = true);

    // Input 0 and output 0 must fit the channel table (a negative count -n
    // allows up to n channels); without a table they must be equal.
    // kAudioUnitErr_FormatNotSupported otherwise.
    OSStatus Initialize() override;

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* inData, UInt32 inDataSize) override;

    // Pulls input 0; copies it to output 0 while bypassed, else hands both
    // to ProcessBufferLists.
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) override;
    // The default copies input to output.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                        AudioBufferList& output, UInt32 frames);

    // Any thread.
    bool IsBypassEffect() const { return bypass_.load(std::memory_order_relaxed); }
    virtual void SetBypassEffect(bool bypass) { bypass_.store(bypass, std::memory_order_relaxed); }
    bool ProcessesInPlace() const { return inPlace_.load(std::memory_order_relaxed); }
    void SetProcessesInPlace(bool inPlace) { inPlace_.store(inPlace, std::memory_order_relaxed); }

    // Copies frames samples of each buffer of from into to; buffers of to
    // beyond those of from are zeroed.
    static void CopyBuffers(const AudioBufferList& from, AudioBufferList& to, UInt32 frames);

    // Whether in and out channels fit the table (see Initialize).
    static bool ChannelsFit(const AUChannelInfo* table, UInt32 pairs, UInt32 in, UInt32 out);

private:
    std::atomic<bool> bypass_{false};
    std::atomic<bool> inPlace_;
};

} // namespace kestro::au
