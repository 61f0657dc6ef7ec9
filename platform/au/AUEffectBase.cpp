/*
 * Renders an effect by pulling input bus 0, then passing its buffer list and that of output bus 0
 * either to a plain copy or to the overridable processing step. Two atomic flags, bypass and
 * in-place, can be changed through global properties while rendering runs; Render itself consults
 * only bypass. Requests for other properties or scopes fall through to AUBase. Initialize accepts
 * or refuses the channel counts of the two buses against the unit's channel table.
 */
#include "platform/au/AUEffectBase.h"

#include "platform/au/AUConstants.h"

#include <algorithm>
#include <cstring>

namespace kestro::au {

AUEffectBase::AUEffectBase(AudioComponentInstance instance, bool processesInPlace)
    : AUEffectBase(instance, 1, 1, processesInPlace) {}

AUEffectBase::AUEffectBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs,
                           bool processesInPlace)
    : AUBase(instance, numInputs, numOutputs), inPlace_(processesInPlace) {}

bool AUEffectBase::ChannelsFit(const AUChannelInfo* table, UInt32 pairs, UInt32 in, UInt32 out) {
    // The SInt16 is promoted to int before it is negated, so even -32768 cannot overflow.
    auto fits = [](SInt16 count, UInt32 actual) {
        return count >= 0 ? UInt32(count) == actual : actual <= UInt32(-count);
    };
    if (!table || pairs == 0)
        return in == out;
    // Both sides must fit within the same pair: with the single pair {1, 2}, 1 in and 2 out
    // passes, but 2 in and 2 out fails on the input.
    for (UInt32 i = 0; i < pairs; ++i)
        if (fits(table[i].inChannels, in) && fits(table[i].outChannels, out))
            return true;
    return false;
}

OSStatus AUEffectBase::Initialize() {
    // Checked first because the channel counts below are read from element 0 of each scope.
    if (Inputs().GetNumberOfElements() == 0 || Outputs().GetNumberOfElements() == 0)
        return kAudioUnitErr_FormatNotSupported;
    const AUChannelInfo* table = nullptr;
    const UInt32 pairs = SupportedNumChannels(&table);
    return ChannelsFit(table, pairs, GetInput(0).NumberChannels(), GetOutput(0).NumberChannels())
               ? noErr
               : kAudioUnitErr_FormatNotSupported;
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       UInt32& outDataSize, bool& outWritable) {
    if (scope == kAudioUnitScope_Global &&
        (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing)) {
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* outData) {
    if (scope == kAudioUnitScope_Global &&
        (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing)) {
        const UInt32 value = id == kAudioUnitProperty_BypassEffect ? IsBypassEffect() : ProcessesInPlace();
        // No size is passed in, so the caller must provide at least four bytes; memcpy puts no
        // alignment demand on outData.
        std::memcpy(outData, &value, sizeof value);
        return noErr;
    }
    return AUBase::GetProperty(id, scope, element, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* inData, UInt32 inDataSize) {
    if (scope == kAudioUnitScope_Global &&
        (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing)) {
        // Larger sizes are accepted, but only the first four bytes are read.
        if (inDataSize < sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        UInt32 value;
        std::memcpy(&value, inData, sizeof value);
        if (id == kAudioUnitProperty_BypassEffect) {
            // Any nonzero value counts as on, so writing 2 while bypassed changes nothing and
            // sends no notification.
            if ((value != 0) != IsBypassEffect()) {
                SetBypassEffect(value != 0);
                PropertyChanged(id, scope, element);
            }
        } else {
            SetProcessesInPlace(value != 0);
        }
        return noErr;
    }
    return AUBase::SetProperty(id, scope, element, inData, inDataSize);
}

// Assumes one Float32 per frame in each buffer, so 512 frames move 2048 bytes. mDataByteSize is
// not consulted; both lists must really hold that many frames.
void AUEffectBase::CopyBuffers(const AudioBufferList& from, AudioBufferList& to, UInt32 frames) {
    for (UInt32 c = 0; c < to.mNumberBuffers; ++c) {
        void* dest = to.mBuffers[c].mData;
        if (!dest)
            continue;
        // The pointer comparison in the next branch skips buffers shared by both lists, where
        // memcpy would be undefined on overlapping memory.
        if (c >= from.mNumberBuffers || !from.mBuffers[c].mData)
            std::memset(dest, 0, frames * sizeof(Float32));
        else if (from.mBuffers[c].mData != dest)
            std::memcpy(dest, from.mBuffers[c].mData, frames * sizeof(Float32));
    }
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) {
    const OSStatus pulled = PullInput(0, flags, timeStamp, frames);
    if (pulled != noErr)
        return pulled;
    AudioBufferList* input = GetInput(0).BufferList();
    AudioBufferList* output = GetOutput(0).BufferList();
    if (!input || !output)
        return kAudio_ParamError;
    // Read once per call, so a bypass change from another thread takes effect on a whole render,
    // not partway through one.
    if (IsBypassEffect()) {
        CopyBuffers(*input, *output, frames);
        return noErr;
    }
    return ProcessBufferLists(flags, *input, *output, frames);
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& input,
                                          AudioBufferList& output, UInt32 frames) {
    CopyBuffers(input, output, frames);
    return noErr;
}

} // namespace kestro::au
