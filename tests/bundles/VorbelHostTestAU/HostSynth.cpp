/*
 * Collects incoming MIDI events in a fixed queue, passes them to the host's MIDI output callback
 * and marks note-ons in the audio so their timing can be measured. HandleMidiEvent fills pending_;
 * at each render sendEvents moves it into block_ and sends it on, and HostSynth::Render then reads
 * block_ to write the marks. The lock covers the queue and the callback, while block_ is used
 * after the lock is released. HostMidiProc reuses this path with its notes shifted up an octave
 * and silent audio.
 */
#include "tests/bundles/VorbelHostTestAU/HostTestUnits.h"

#include "platform/au/AUConstants.h"
#include "platform/au/MIDIPackets.h"
#include "platform/au/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kestro::hosttestau {

using namespace au;

namespace {
const AUChannelInfo kSynthChannels[] = {{0, 2}};
}

// No input buses and one output, in keeping with the 0 in, 2 out channel table.
HostSynth::HostSynth(AudioComponentInstance instance) : MusicDeviceBase(instance, 0, 1) {}

UInt32 HostSynth::SupportedNumChannels(const AUChannelInfo** out) {
    if (out)
        *out = kSynthChannels;
    return 1;
}

OSStatus HostSynth::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    UInt32& outDataSize, bool& outWritable) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_MIDIOutputCallbackInfo) {
        outDataSize = sizeof(PropertyList*);
        outWritable = false;
        return noErr;
    }
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_MIDIOutputCallback) {
        outDataSize = sizeof(AUMIDIOutputCallbackStruct);
        outWritable = true;
        return noErr;
    }
    return MusicDeviceBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus HostSynth::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                void* outData) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_MIDIOutputCallbackInfo) {
        // The order gives the output numbers: "Notes Out" is 0 and "Echo Out" is 1, the number
        // Render sends to. The caller receives a pointer to a new array.
        auto* names = new PropertyList(PropertyList::array());
        names->append(PropertyList::string("Notes Out"));
        names->append(PropertyList::string("Echo Out"));
        std::memcpy(outData, &names, sizeof names);
        return noErr;
    }
    return MusicDeviceBase::GetProperty(id, scope, element, outData);
}

OSStatus HostSynth::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* inData, UInt32 inDataSize) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_MIDIOutputCallback) {
        AUMIDIOutputCallbackStruct callback{};
        // Copies no more than the struct holds, and a shorter input leaves the remaining fields
        // zero. A null callback turns sending off, as sendEvents tests for it.
        std::memcpy(&callback, inData, std::min<std::size_t>(inDataSize, sizeof callback));
        std::lock_guard<SpinLock> guard(lock_);
        midiOut_ = callback;
        return noErr;
    }
    return MusicDeviceBase::SetProperty(id, scope, element, inData, inDataSize);
}

OSStatus HostSynth::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame) {
    std::lock_guard<SpinLock> guard(lock_);
    // When the queue is full, further events are dropped until the next render empties it, and the
    // caller still gets noErr. Status and channel are joined into one byte: 0x90 on channel 2 is
    // stored as 0x92.
    if (pendingCount_ < pending_.size())
        pending_[pendingCount_++] = {static_cast<UInt8>(status | channel), data1, data2, startFrame};
    return noErr;
}

void HostSynth::sendEvents(const AudioTimeStamp& timeStamp, UInt32 out, int shift) {
    AUMIDIOutputCallbackStruct callback;
    {
        // Everything shared is copied out in one short locked section. The host's callback runs
        // after the lock is released, so it can call back into HandleMidiEvent without waiting on
        // a lock its own thread holds.
        std::lock_guard<SpinLock> guard(lock_);
        callback = midiOut_;
        blockCount_ = pendingCount_;
        std::copy_n(pending_.begin(), blockCount_, block_.begin());
        pendingCount_ = 0;
    }
    // This test has to come after the queue is moved: Render needs block_ for its marks even when
    // no callback is set.
    if (!callback.midiOutputCallback || blockCount_ == 0)
        return;
    // One packet per event, so the host sees each event's own offset.
    alignas(8) unsigned char storage[4096];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    MIDIPacket* packet = MIDIPackets::init(list);
    for (std::size_t i = 0; i < blockCount_; ++i) {
        const Event& e = block_[i];
        const UInt8 kind = e.status & 0xF0;
        // Only note-on and note-off carry a note number, so only they are shifted; a controller
        // number must pass unchanged. With a shift of 12, note 60 becomes 72 and note 120 is held
        // at 127.
        const int data1 = kind == 0x90 || kind == 0x80 ? std::min(127, e.data1 + shift) : e.data1;
        const UInt8 bytes[3] = {e.status, static_cast<UInt8>(data1), e.data2};
        // Program change and channel pressure messages have one data byte, so they are two bytes
        // long instead of three.
        MIDIPacket* next = MIDIPackets::add(list, sizeof storage, packet, e.frame, kind == 0xC0 || kind == 0xD0 ? 2 : 3,
                                            bytes);
        // Without room for the event, the packets gathered so far are sent and the list starts
        // again with this event, so a large block reaches the host in several calls.
        if (!next) {
            callback.midiOutputCallback(callback.userData, &timeStamp, out, list);
            packet = MIDIPackets::init(list);
            packet = MIDIPackets::add(list, sizeof storage, packet, e.frame, 3, bytes);
            continue;
        }
        packet = next;
    }
    callback.midiOutputCallback(callback.userData, &timeStamp, out, list);
}

OSStatus HostSynth::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp& timeStamp, UInt32 frames) {
    // Must come first, since it fills block_ for the loop below. It also means the MIDI goes out
    // even if there is no audio buffer to write.
    sendEvents(timeStamp, 1, 0);
    AudioBufferList* out = GetOutput(0).BufferList();
    if (!out)
        return -1;
    for (UInt32 c = 0; c < out->mNumberBuffers; ++c)
        std::memset(out->mBuffers[c].mData, 0, frames * sizeof(Float32));
    // A note-on marks its frame with its velocity.
    for (std::size_t i = 0; i < blockCount_; ++i) {
        const Event& e = block_[i];
        // A note-on with velocity 0 counts as a note-off and leaves no mark, and an offset beyond
        // the block is skipped to stay inside the buffer. Velocity 127 writes 1.0 and 64 writes
        // about 0.504. If two notes share a frame, the later one in the queue wins.
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && e.frame < frames)
            for (UInt32 c = 0; c < out->mNumberBuffers; ++c)
                static_cast<Float32*>(out->mBuffers[c].mData)[e.frame] = e.data2 / 127.0f;
    }
    return noErr;
}

HostMidiProc::HostMidiProc(AudioComponentInstance instance) : HostSynth(instance) {}

OSStatus HostMidiProc::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* outData) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_MIDIOutputCallbackInfo) {
        auto* names = new PropertyList(PropertyList::array());
        names->append(PropertyList::string("Octave Up"));
        std::memcpy(outData, &names, sizeof names);
        return noErr;
    }
    return HostSynth::GetProperty(id, scope, element, outData);
}

OSStatus HostMidiProc::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp& timeStamp, UInt32 frames) {
    // Sends on output 0, the single name listed above, twelve semitones up. A missing audio buffer
    // is not an error here, unlike in HostSynth.
    sendEvents(timeStamp, 0, 12);
    if (AudioBufferList* out = GetOutput(0).BufferList())
        for (UInt32 c = 0; c < out->mNumberBuffers; ++c)
            std::memset(out->mBuffers[c].mData, 0, frames * sizeof(Float32));
    return noErr;
}

} // namespace kestro::hosttestau
