/*
 * Supplies the units, buffers and opening helpers that the tests share. openUnit picks a lookup
 * table from the unit's base class and opens the unit through either the factory or the component
 * entry. The test then drives the returned HostedUnit through its handle, while objectOf reaches
 * the C++ object behind it to read counters and recorded events or to change its behaviour.
 * HostBuffers and sampleTime build the arguments of a render call.
 */
#pragma once

// Small units built on the base kit, opened in-process through the same
// factory and entry templates a bundle exports.

#include "platform/au/AUConstants.h"
#include "platform/au/AUEffectBase.h"
#include "platform/au/AUMIDIEffectBase.h"
#include "platform/au/AUPlugInFactory.h"
#include "platform/au/ComponentEntryPoint.h"
#include "platform/au/MusicDeviceBase.h"
#include "platform/au/host/HostedUnit.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kestro::au::test {

inline const AudioComponentDescription kPlainDesc{fourCC("augn"), fourCC("plan"), fourCC("Test"), 0, 0};
inline const AudioComponentDescription kEffectDesc{fourCC("aufx"), fourCC("effe"), fourCC("Test"), 0, 0};
// The blank in "mfx " fills the code up to four characters.
inline const AudioComponentDescription kMidiEffectDesc{fourCC("aumf"), fourCC("mfx "), fourCC("Test"), 0, 0};
inline const AudioComponentDescription kInstrumentDesc{fourCC("aumu"), fourCC("inst"), fourCC("Test"), 0, 0};

// One input, one output; parameters 0, 1, 2 in the global scope and 7 on
// output 0. Render writes sampleTime + i into every output channel.
class PlainUnit : public AUBase {
public:
    explicit PlainUnit(AudioComponentInstance instance) : AUBase(instance, 1, 1) {}

    void PostConstructor() override {
        AUBase::PostConstructor();
        // Parameters 0, 1 and 2 get the distinct values 0, 0.5 and 1.0, so a mixed-up id shows in
        // the value read.
        for (AudioUnitParameterID id = 0; id < 3; ++id)
            GlobalElement().SetParameter(id, 0.5f * id);
        GetOutput(0).SetParameter(7, 0.0f);
    }
    OSStatus Initialize() override {
        // Counted whatever the outcome; a test sets initializeResult beforehand to make
        // initialization fail.
        ++initializeCalls;
        return initializeResult;
    }
    void Cleanup() override { ++cleanupCalls; }
    OSStatus Reset(AudioUnitScope, AudioUnitElement) override {
        ++resetCalls;
        return noErr;
    }
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override {
        // Only global ids 0 to 2 are described, so parameter 7 on the output has a value but no
        // info here. Fields not assigned below keep what the caller put in them.
        if (scope != kAudioUnitScope_Global || id > 2)
            return kAudioUnitErr_InvalidParameter;
        std::strcpy(info.name, "P");
        info.maxValue = 1.0f;
        info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        return noErr;
    }
    OSStatus Render(AudioUnitRenderActionFlags&, const AudioTimeStamp& ts, UInt32 frames) override {
        ++renderCalls;
        // The list has to be in place before Render runs; this unit doesn't prepare one itself and
        // returns -1 without it.
        AudioBufferList* out = GetOutput(0).BufferList();
        if (!out)
            return -1;
        for (UInt32 c = 0; c < out->mNumberBuffers; ++c)
            for (UInt32 i = 0; i < frames; ++i)
                static_cast<Float32*>(out->mBuffers[c].mData)[i] = static_cast<Float32>(ts.mSampleTime + i);
        return noErr;
    }
    bool BusCountWritable(AudioUnitScope scope) override { return scope == kAudioUnitScope_Output; }
    // In the usual version coding this reads as 2.0.3.
    UInt32 Version() override { return 0x00020003; }

    int initializeCalls = 0, cleanupCalls = 0, resetCalls = 0, renderCalls = 0;
    OSStatus initializeResult = noErr;
};

// Gain on parameter 0 (default 1); channel table {1,1}, {2,2}, {-8,-8}.
class EffectUnit : public AUEffectBase {
public:
    explicit EffectUnit(AudioComponentInstance instance) : AUEffectBase(instance) {}
    void PostConstructor() override {
        AUEffectBase::PostConstructor();
        GlobalElement().SetParameter(0, 1.0f);
    }
    UInt32 SupportedNumChannels(const AUChannelInfo** out) override {
        // Static because the caller keeps a pointer to the table after the call returns. A null
        // out pointer asks for the count alone.
        static const AUChannelInfo table[] = {{1, 1}, {2, 2}, {-8, -8}};
        if (out)
            *out = table;
        return 3;
    }
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& in, AudioBufferList& out,
                                UInt32 frames) override {
        // Read once per call, so a gain change takes effect at the next call and not within a
        // block.
        const Float32 gain = GlobalElement().GetParameter(0);
        // Stops at the smaller channel count; output channels beyond the input are not written
        // here.
        for (UInt32 c = 0; c < out.mNumberBuffers && c < in.mNumberBuffers; ++c)
            for (UInt32 i = 0; i < frames; ++i)
                static_cast<Float32*>(out.mBuffers[c].mData)[i] =
                    static_cast<const Float32*>(in.mBuffers[c].mData)[i] * gain;
        return noErr;
    }
};

struct ReceivedMidi {
    UInt8 status, channel, data1, data2;
    UInt32 frame;
    // Compares all five fields, which lets a test check a whole event with one EXPECT_EQ.
    bool operator==(const ReceivedMidi&) const = default;
};

class MidiEffectUnit : public AUMIDIEffectBase {
public:
    explicit MidiEffectUnit(AudioComponentInstance instance) : AUMIDIEffectBase(instance) {}
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 d1, UInt8 d2, UInt32 frame) override {
        midi.push_back({status, channel, d1, d2, frame});
        return noErr;
    }
    OSStatus HandleSysEx(const UInt8* data, UInt32 length) override {
        // Replaces the earlier contents, so only the latest message is held. The bytes are copied
        // and the caller's memory isn't needed afterwards.
        sysex.assign(data, data + length);
        return noErr;
    }
    std::vector<ReceivedMidi> midi;
    std::vector<UInt8> sysex;
};

class InstrumentUnit : public MusicDeviceBase {
public:
    explicit InstrumentUnit(AudioComponentInstance instance) : MusicDeviceBase(instance, 0, 1) {}
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 d1, UInt8 d2, UInt32 frame) override {
        midi.push_back({status, channel, d1, d2, frame});
        return noErr;
    }
    UInt32 GetInstrumentCount() override { return 3; }
    OSStatus StartNote(MusicDeviceInstrumentID, MusicDeviceGroupID, NoteInstanceID* out, UInt32,
                       const MusicDeviceNoteParams& params) override {
        // Keeps the pitch for the test to read and answers with the fixed id 42, so the test can
        // tell that the id came from here. StopNote is not overridden and is left to the base.
        lastPitch = params.mPitch;
        if (out)
            *out = 42;
        return noErr;
    }
    std::vector<ReceivedMidi> midi;
    Float32 lastPitch = 0;
};

// Construction fails in the way the test chooses.
class FailingUnit : public AUBase {
public:
    enum class Failure { AUError, OutOfMemory, Int32, Int16, Other, InPostConstructor };
    // Static, because the choice must be made before the object exists. It holds its value until a
    // test sets it again.
    static inline Failure failure = Failure::AUError;
    static inline int alive = 0;

    explicit FailingUnit(AudioComponentInstance instance) : AUBase(instance, 0, 1) {
        // A constructor that throws never gets its destructor run, so each throwing case takes
        // this increment back itself. With InPostConstructor the object is complete, and alive
        // returns to its old value only if whoever created it destroys it.
        ++alive;
        switch (failure) {
        case Failure::AUError: --alive; throw AUException(kAudioUnitErr_FailedInitialization);
        case Failure::OutOfMemory: --alive; throw std::bad_alloc();
        // Catch clauses match the exact integer type, so the 32-bit and 16-bit throws need
        // separate cases.
        case Failure::Int32: --alive; throw std::int32_t(-12345);
        case Failure::Int16: --alive; throw std::int16_t(-5);
        case Failure::Other: --alive; throw std::runtime_error("nope");
        case Failure::InPostConstructor: break;
        }
    }
    ~FailingUnit() override { --alive; }
    // Reached only when the constructor succeeded, that is with InPostConstructor chosen.
    void PostConstructor() override { throw AUException(kAudioUnitErr_InvalidPropertyValue); }
};

using LookupFunction = AudioComponentMethod (*)(SInt16);

template <class Unit>
constexpr LookupFunction lookupOf() {
    // The music device test comes first, so a unit that also derives from AUMIDIBase still gets
    // the larger table.
    if constexpr (std::is_base_of_v<MusicDeviceBase, Unit>)
        return &AUDispatch::LookupMusicDevice;
    else if constexpr (std::is_base_of_v<AUMIDIBase, Unit>)
        return &AUDispatch::LookupMIDI;
    else
        return &AUDispatch::LookupBase;
}

template <class Unit>
AudioComponentPlugInInterface* factoryOf(const AudioComponentDescription* d) {
    return AUPlugInFactory<Unit, lookupOf<Unit>()>::Factory(d);
}

template <class Unit>
OSStatus entryOf(ComponentParameters* p, void* object) {
    // A cast from void* adjusts no address, so the pointer must be exactly the one to the Unit
    // object.
    return ComponentEntryPoint<Unit, lookupOf<Unit>()>::Dispatch(p, static_cast<Unit*>(object));
}

template <class Unit>
std::unique_ptr<HostedUnit> openUnit(const AudioComponentDescription& desc, bool entryForm = false) {
    OSStatus status = noErr;
    auto hosted = entryForm ? HostedUnit::openWithEntry(&entryOf<Unit>, desc, status)
                            : HostedUnit::openWithFactory(&factoryOf<Unit>, desc, status);
    // Throws where it could return null, so tests can use the result at once; the message carries
    // the status of the failed open.
    if (!hosted)
        throw std::runtime_error("cannot open test unit: " + std::to_string(status));
    return hosted;
}

// The unit object behind a hosted unit (both forms keep AUBase at offset 0).
template <class Unit>
Unit& objectOf(const HostedUnit& hosted) {
    AudioUnit u = hosted.unit();
    // A set plugIn marks the factory form; otherwise the object is found through storage. Neither
    // cast is checked, so Unit must be the type the unit was opened with. The reference is valid
    // only while the hosted unit lives.
    if (u->plugIn)
        return static_cast<Unit&>(AUDispatch::unitOfPlugIn(u->plugIn));
    return *static_cast<Unit*>(u->storage);
}

// A host buffer list of channels x frames floats.
class HostBuffers {
public:
    HostBuffers(UInt32 channels, UInt32 frames)
        : samples_(static_cast<std::size_t>(channels) * frames, -1.0f),
          storage_((audioBufferListSize(channels) + 7) / 8), frames_(frames) {
        list()->mNumberBuffers = channels;
        // One buffer per channel, four bytes per frame, laid end to end: with 64 frames channel 1
        // starts at sample 64.
        for (UInt32 c = 0; c < channels; ++c)
            list()->mBuffers[c] = {1, frames * 4, samples_.data() + static_cast<std::size_t>(c) * frames};
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage_.data()); }
    // Reads through the list and not samples_, so it also sees memory that the unit put there.
    // After clearPointers it may be called only once a render has filled the pointers in.
    Float32 at(UInt32 channel, UInt32 i) { return static_cast<Float32*>(list()->mBuffers[channel].mData)[i]; }
    // Only the pointers go; the byte sizes stay as the constructor set them.
    void clearPointers() {
        for (UInt32 c = 0; c < list()->mNumberBuffers; ++c)
            list()->mBuffers[c].mData = nullptr;
    }

private:
    std::vector<Float32> samples_;
    std::vector<std::uint64_t> storage_;
    UInt32 frames_;
};

inline AudioTimeStamp sampleTime(double t) {
    AudioTimeStamp ts{};
    ts.mSampleTime = t;
    // Only the sample time is marked valid; the remaining fields stay zero.
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    return ts;
}

} // namespace kestro::au::test
