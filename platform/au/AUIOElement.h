#pragma once

#include "platform/au/AUElement.h"

#include <vector>

namespace kestro::au {

// An input or output bus: its stream format and the buffers that carry one
// render call's audio. The kit only deals in 32-bit float, one buffer per
// channel. Buffers are allocated for the maximum frames per slice when the
// unit initialises (host thread) and only pointed at while rendering.
class AUIOElement : public AUElement {
public:
    explicit AUIOElement(const AudioStreamBasicDescription& format);
    ~AUIOElement() override;

    // 44100 Hz, 2 channels, 32-bit float, one buffer per channel.
    static AudioStreamBasicDescription CanonicalFormat(Float64 sampleRate, UInt32 channels);

    const AudioStreamBasicDescription& GetStreamFormat() const { return format_; }
    UInt32 NumberChannels() const { return format_.mChannelsPerFrame; }
    // Host thread. Reallocates the buffers when they exist and the channel
    // count changes.
    void SetStreamFormat(const AudioStreamBasicDescription& format);

    // Host thread, not while rendering.
    void AllocateBuffer(UInt32 maxFrames);
    void DeallocateBuffer();
    UInt32 BufferCapacity() const { return capacity_; }

    // Render thread. Points the buffer list at this element's own memory for
    // frames frames. Throws AUException(kAudioUnitErr_InvalidPropertyValue)
    // when no buffers are allocated or frames exceeds the capacity.
    AudioBufferList& PrepareBuffer(UInt32 frames);
    // Render thread. Uses the caller's buffers (in-place processing); their
    // count must match the channel count, else kAudio_ParamError is thrown.
    AudioBufferList& SetBufferList(const AudioBufferList& external);
    // The list prepared for the current render call, or null.
    AudioBufferList* BufferList() { return prepared_ ? list() : nullptr; }
    void InvalidateBufferList() { prepared_ = false; }

    // Hands the prepared audio to a host list: buffers without memory are
    // pointed at ours, the others receive a copy. kAudio_ParamError when
    // nothing is prepared or the lists do not match.
    OSStatus CopyBufferListTo(AudioBufferList& destination, UInt32 frames);

private:
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(listStorage_.data()); }
    void resizeList();

    AudioStreamBasicDescription format_;
    std::vector<Float32> samples_;
    std::vector<std::uint64_t> listStorage_; // room for an AudioBufferList of NumberChannels buffers
    UInt32 capacity_ = 0;
    bool prepared_ = false;
};

} // namespace kestro::au
