/*
 * Holds the stream format of a bus and a buffer list that points either at the bus's own samples
 * or at memory supplied from outside. AllocateBuffer must run before PrepareBuffer, while
 * SetBufferList works without it. Changing the channel count or the allocation marks the list
 * unprepared, and CopyBufferListTo refuses it until it is filled again.
 */
#include "platform/au/AUIOElement.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUException.h"

#include <cstring>

namespace kestro::au {

AUIOElement::AUIOElement(const AudioStreamBasicDescription& format) : format_(format) { resizeList(); }

AUIOElement::~AUIOElement() = default;

AudioStreamBasicDescription AUIOElement::CanonicalFormat(Float64 sampleRate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsCanonicalNonInterleaved;
    f.mBytesPerPacket = sizeof(Float32);
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = sizeof(Float32);
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

void AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
    const bool channelsChange = format.mChannelsPerFrame != format_.mChannelsPerFrame;
    format_ = format;
    if (channelsChange) {
        resizeList();
        // Keeps the frame capacity but reallocates the samples for the new channel count.
        if (capacity_)
            AllocateBuffer(capacity_);
    }
}

void AUIOElement::resizeList() {
    const std::size_t bytes = audioBufferListSize(format_.mChannelsPerFrame);
    // Rounds up to whole 64-bit words, which also aligns the list for its pointers: 40 bytes give
    // (40 + 7) / 8 = 5 words.
    listStorage_.assign((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    list()->mNumberBuffers = format_.mChannelsPerFrame;
    prepared_ = false;
}

void AUIOElement::AllocateBuffer(UInt32 maxFrames) {
    samples_.assign(static_cast<std::size_t>(maxFrames) * format_.mChannelsPerFrame, 0.0f);
    capacity_ = maxFrames;
    prepared_ = false;
}

void AUIOElement::DeallocateBuffer() {
    samples_.clear();
    samples_.shrink_to_fit();
    capacity_ = 0;
    prepared_ = false;
}

AudioBufferList& AUIOElement::PrepareBuffer(UInt32 frames) {
    if (capacity_ == 0 || frames > capacity_)
        throw AUException(kAudioUnitErr_InvalidPropertyValue);
    AudioBufferList& l = *list();
    l.mNumberBuffers = format_.mChannelsPerFrame;
    for (UInt32 c = 0; c < l.mNumberBuffers; ++c) {
        l.mBuffers[c].mNumberChannels = 1;
        l.mBuffers[c].mDataByteSize = frames * sizeof(Float32);
        // Channels are spaced by capacity, not by frames: with a capacity of 512, channel 1 starts
        // at sample 512 even when 128 frames are requested.
        l.mBuffers[c].mData = samples_.data() + static_cast<std::size_t>(c) * capacity_;
    }
    prepared_ = true;
    return l;
}

AudioBufferList& AUIOElement::SetBufferList(const AudioBufferList& external) {
    if (external.mNumberBuffers != format_.mChannelsPerFrame)
        throw AUException(kAudio_ParamError);
    AudioBufferList& l = *list();
    l.mNumberBuffers = external.mNumberBuffers;
    // Copies only the buffer records, so the external samples must outlive the use of this list.
    for (UInt32 c = 0; c < l.mNumberBuffers; ++c)
        l.mBuffers[c] = external.mBuffers[c];
    prepared_ = true;
    return l;
}

OSStatus AUIOElement::CopyBufferListTo(AudioBufferList& destination, UInt32 frames) {
    if (!prepared_ || destination.mNumberBuffers != list()->mNumberBuffers)
        return kAudio_ParamError;
    const AudioBufferList& source = *list();
    const UInt32 bytes = frames * sizeof(Float32);
    for (UInt32 c = 0; c < source.mNumberBuffers; ++c) {
        AudioBuffer& d = destination.mBuffers[c];
        const AudioBuffer& s = source.mBuffers[c];
        // A null destination receives the source pointer instead of a copy, and so shares its
        // memory.
        if (d.mData == nullptr) {
            d = s;
            d.mDataByteSize = bytes;
        } else if (d.mData != s.mData) {
            // Failing here leaves the channels before this one already written.
            if (d.mDataByteSize < bytes || s.mDataByteSize < bytes)
                return kAudio_ParamError;
            std::memcpy(d.mData, s.mData, bytes);
            d.mDataByteSize = bytes;
        }
    }
    return noErr;
}

} // namespace kestro::au
