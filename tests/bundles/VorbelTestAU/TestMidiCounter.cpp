/*
 * Queues incoming MIDI and turns it into audio, parameter changes and outgoing MIDI at the next
 * render. HandleMidiEvent fills pending_; Render moves the queue to block_ and works through it in
 * arrival order, calling sendMidi and postVolumeGesture as needed. lock_ guards pending_, its
 * count and midiOut_, while block_ is used by Render alone. The results are kept as parameters of
 * the global element, from which SaveState and RestoreState carry the note count.
 */
#include "tests/bundles/VorbelTestAU/TestMidiCounter.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUEventNotify.h"
#include "platform/au/MIDIPackets.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kestro::testau {

using namespace au;

// No inputs and one output, the one that Render fills.
TestMidiCounter::TestMidiCounter(AudioComponentInstance instance) : MusicDeviceBase(instance, 0, 1) {}

void TestMidiCounter::PostConstructor() {
    MusicDeviceBase::PostConstructor();
    for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
        GlobalElement().SetParameter(id, 0.0f);
}

OSStatus TestMidiCounter::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                           AudioUnitParameterInfo& info) {
    static const char* const kNames[kParameterCount] = {"Notes", "Tempo", "Beat", "Playing", "Volume", "Downbeat"};
    if (scope != kAudioUnitScope_Global || id >= kParameterCount)
        return kAudioUnitErr_InvalidParameter;
    std::strncpy(info.name, kNames[id], sizeof info.name - 1);
    // Allocated anew on each successful call. The CFNameRelease flag below tells the caller that
    // it owns the string and must release it.
    info.cfNameString = new PropertyList(PropertyList::string(kNames[id]));
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    // Volume and Playing are stored as 0 to 1; the other parameters hold counts, tempo or beat
    // positions and need the wide range.
    info.maxValue = id == kVolume || id == kPlaying ? 1.0f : 100000.0f;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                 kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease;
    return noErr;
}

OSStatus TestMidiCounter::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                          UInt32& outDataSize, bool& outWritable) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_MIDIOutputCallbackInfo) {
        // The property's value is a pointer to the list, so the size is that of the pointer and
        // not of the names.
        outDataSize = sizeof(PropertyList*);
        outWritable = false;
        return noErr;
    }
    return MusicDeviceBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus TestMidiCounter::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      void* outData) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_MIDIOutputCallbackInfo) {
        // One name stands for one MIDI output, the output 0 that sendMidi addresses. The pointer
        // itself is copied out, and the list then belongs to the caller.
        auto* names = new PropertyList(PropertyList::array());
        names->append(PropertyList::string("Test MIDI Out"));
        std::memcpy(outData, &names, sizeof names);
        return noErr;
    }
    return MusicDeviceBase::GetProperty(id, scope, element, outData);
}

OSStatus TestMidiCounter::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      const void* inData, UInt32 inDataSize) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_MIDIOutputCallback) {
        AUMIDIOutputCallbackStruct callback{};
        // Copies no more than either side holds: a shorter input leaves the remaining fields null,
        // and extra bytes are ignored.
        std::memcpy(&callback, inData, std::min<std::size_t>(inDataSize, sizeof callback));
        // Keeps sendMidi from picking up the function of one callback with the user data of
        // another.
        std::lock_guard<SpinLock> guard(lock_);
        midiOut_ = callback;
        return noErr;
    }
    return MusicDeviceBase::SetProperty(id, scope, element, inData, inDataSize);
}

OSStatus TestMidiCounter::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame) {
    std::lock_guard<SpinLock> guard(lock_);
    // With 512 events already waiting, a further one is dropped and the call still returns noErr.
    // Status and channel are joined into one byte, so 0x90 on channel 2 is kept as 0x92.
    if (pendingCount_ < pending_.size())
        pending_[pendingCount_++] = {static_cast<UInt8>(status | channel), data1, data2, startFrame};
    return noErr;
}

void TestMidiCounter::readTransport() {
    Float64 beat = 0, tempo = 0;
    // Each of the three host calls stands alone: if one fails, its parameters keep the values of
    // an earlier render.
    if (CallHostBeatAndTempo(&beat, &tempo) == noErr) {
        GlobalElement().SetParameter(kTempo, static_cast<Float32>(tempo));
        GlobalElement().SetParameter(kBeat, static_cast<Float32>(beat));
    }
    Boolean playing = 0, changed = 0, cycling = 0;
    Float64 sample = 0, cycleStart = 0, cycleEnd = 0;
    if (CallHostTransportState(&playing, &changed, &sample, &cycling, &cycleStart, &cycleEnd) == noErr)
        GlobalElement().SetParameter(kPlaying, playing ? 1.0f : 0.0f);
    UInt32 toNextBeat = 0, denominator = 0;
    Float32 numerator = 0;
    Float64 downbeat = 0;
    if (CallHostMusicalTimeLocation(&toNextBeat, &numerator, &denominator, &downbeat) == noErr)
        GlobalElement().SetParameter(kDownbeat, static_cast<Float32>(downbeat));
}

void TestMidiCounter::postVolumeGesture() {
    AudioUnitEvent event{};
    // One event is reused for all three notifications and only its type changes. Render stores the
    // volume before calling this, so a listener that reads the parameter back finds the new value.
    event.mArgument.mParameter = {GetComponentInstance(), kVolume, kAudioUnitScope_Global, 0};
    for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
                                    kAudioUnitEvent_EndParameterChangeGesture}) {
        event.mEventType = type;
        AUEventListenerNotify(nullptr, nullptr, &event);
    }
}

void TestMidiCounter::sendMidi(const AudioTimeStamp& timeStamp, const Event& e) {
    AUMIDIOutputCallbackStruct callback;
    {
        // The callback is copied so that host code runs without the lock held; if it came back
        // into HandleMidiEvent or SetProperty, those would need the same lock.
        std::lock_guard<SpinLock> guard(lock_);
        callback = midiOut_;
    }
    if (!callback.midiOutputCallback)
        return;
    // Room for a single list on the stack, so the packet is valid only until the callback returns.
    alignas(8) unsigned char storage[sizeof(MIDIPacketList)];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    MIDIPacket* packet = MIDIPackets::init(list);
    // Twelve semitones up, held at the top of the MIDI range: note 60 leaves as 72, note 120 as
    // 127. A note-off is shifted the same way and so matches its note-on.
    const UInt8 bytes[3] = {e.status, static_cast<UInt8>(std::min(127, e.data1 + 12)), e.data2};
    if (MIDIPackets::add(list, sizeof storage, packet, e.frame, 3, bytes))
        callback.midiOutputCallback(callback.userData, &timeStamp, 0, list);
}

OSStatus TestMidiCounter::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp& timeStamp, UInt32 frames) {
    // Comes before the buffer check, so the transport is recorded even when there is no output to
    // fill.
    readTransport();
    AudioBufferList* out = GetOutput(0).BufferList();
    if (!out)
        return -1;
    // The loop below writes single samples only, so the rest of the block has to be cleared first.
    for (UInt32 c = 0; c < out->mNumberBuffers; ++c)
        std::memset(out->mBuffers[c].mData, 0, frames * sizeof(Float32));

    std::size_t count;
    {
        // The lock is held just for the copy. Events that arrive while this block is being worked
        // through go into the emptied queue and wait for the next render.
        std::lock_guard<SpinLock> guard(lock_);
        count = pendingCount_;
        std::copy_n(pending_.begin(), count, block_.begin());
        pendingCount_ = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Event e = block_[i];
        // A frame past the block moves to its last sample: 100 in a block of 64 becomes 63. With
        // no frames, frames - 1 would wrap round to a huge number, hence the test.
        if (frames > 0)
            e.frame = std::min(e.frame, frames - 1);
        const UInt8 kind = e.status & 0xF0;
        // A note-on with velocity 0 means note-off in MIDI. It is neither counted nor heard, but
        // is still sent on below.
        if (kind == 0x90 && e.data2 > 0) {
            GlobalElement().SetParameter(kNotes, GlobalElement().GetParameter(kNotes) + 1.0f);
            // The sample is set, not added to, so of two notes on the same frame the later one
            // decides the height.
            for (UInt32 c = 0; c < out->mNumberBuffers && frames > 0; ++c)
                static_cast<Float32*>(out->mBuffers[c].mData)[e.frame] = e.data2 / 127.0f;
        }
        if (kind == 0x90 || kind == 0x80)
            sendMidi(timeStamp, e);
        // Matches controller 7 on any channel, as the channel bits were masked off above. A value
        // of 127 gives volume 1.
        if (kind == 0xB0 && e.data1 == 7) {
            GlobalElement().SetParameter(kVolume, e.data2 / 127.0f);
            postVolumeGesture();
        }
    }
    return noErr;
}

OSStatus TestMidiCounter::SaveState(PropertyList& outData) {
    const OSStatus result = MusicDeviceBase::SaveState(outData);
    if (result != noErr)
        return result;
    const auto notes = static_cast<std::uint32_t>(GlobalElement().GetParameter(kNotes));
    // Highest byte first, whatever the machine's own order: a count of 258 is written as 0, 0, 1,
    // 2. RestoreState reads the same order.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(notes >> 24), static_cast<std::uint8_t>(notes >> 16),
                                   static_cast<std::uint8_t>(notes >> 8), static_cast<std::uint8_t>(notes)};
    outData.set("TestData", PropertyList::data(bytes, sizeof bytes));
    return noErr;
}

OSStatus TestMidiCounter::RestoreState(const PropertyList& data) {
    const OSStatus result = MusicDeviceBase::RestoreState(data);
    if (result != noErr)
        return result;
    const PropertyList* extra = data.find("TestData");
    // A state without the entry, or with one of another length, is still accepted; the count then
    // stays as the base class left it.
    if (extra && extra->asData().size() == 4) {
        const auto& b = extra->asData();
        // The top byte is widened to unsigned first, since a value of 128 or more shifted by 24
        // would not fit a signed int.
        const std::uint32_t notes = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        GlobalElement().SetParameter(kNotes, static_cast<Float32>(notes));
    }
    return noErr;
}

} // namespace kestro::testau
