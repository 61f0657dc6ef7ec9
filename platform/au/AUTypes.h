/*
 * Gives the binary vocabulary that host and unit exchange: scalar aliases, id types, callback
 * signatures, and the records passed through property, render, parameter and MIDI calls. Nearly
 * everything is plain data; the only code is two constexpr helpers that size variable-length
 * records. Callbacks travel with a user pointer that comes back as the first argument of the call.
 * Records ending in a one-element array are headers of longer blocks, so they must be allocated
 * and copied by computed size, not by sizeof alone.
 */
#pragma once

// The plain records of the Audio Unit API, with the byte layouts the API
// publishes for x86-64. Host and plug-in are built separately and meet only
// through these records and the function tables, so every size and offset is
// pinned by a static_assert. Object references (names, class information,
// arrays of names) are PropertyList values; whoever receives one from a
// "copy" or "get" call owns it and deletes it.

#include <cstddef>
#include <cstdint>

namespace kestro::au {

class PropertyList;

using OSStatus = std::int32_t;
using UInt8 = std::uint8_t;
using SInt8 = std::int8_t;
using UInt16 = std::uint16_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using SInt64 = std::int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = unsigned char;
using FourCharCode = UInt32;
using OSType = FourCharCode;

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitParameterUnit = UInt32;
using AudioUnitParameterOptions = UInt32;
using AudioUnitRenderActionFlags = UInt32;
using AudioUnitEventType = UInt32;
using AudioChannelLayoutTag = UInt32;
using AudioChannelLabel = UInt32;
using AudioChannelBitmap = UInt32;
using AudioChannelFlags = UInt32;
using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;
using MusicDeviceInstrumentID = UInt32;
using MusicDeviceGroupID = UInt32;
using NoteInstanceID = UInt32;
using MIDITimeStamp = UInt64;

// Stays incomplete here because the records only carry the pointer; code that reads the instance's
// fields needs the full definition.
struct OpaqueAudioComponentInstance;
using AudioComponentInstance = OpaqueAudioComponentInstance*;
using AudioUnit = AudioComponentInstance;

struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};
static_assert(sizeof(AudioComponentDescription) == 20);

// For non-interleaved audio the per-frame and per-packet byte counts cover a single channel:
// stereo Float32 has 4 bytes per frame that way and 8 when interleaved, with mChannelsPerFrame 2
// in both cases.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(offsetof(AudioStreamBasicDescription, mChannelsPerFrame) == 28);

// mDataByteSize counts bytes, not frames: 512 frames of one Float32 channel are 2048.
struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};
static_assert(sizeof(AudioBuffer) == 16);

// Variable length: mNumberBuffers buffers follow the count.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};
static_assert(sizeof(AudioBufferList) == 24);
static_assert(offsetof(AudioBufferList, mBuffers) == 8);

// Zero buffers still get room for one, so the result is never below sizeof(AudioBufferList): 0 and
// 1 both give 24, 2 gives 40.
constexpr std::size_t audioBufferListSize(UInt32 buffers) {
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers ? buffers : 1);
}

struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};
static_assert(sizeof(SMPTETime) == 24);

// mFlags says which of the time fields above it hold valid values, so test it before using one of
// them.
struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};
static_assert(sizeof(AudioTimeStamp) == 64);
static_assert(offsetof(AudioTimeStamp, mFlags) == 56);

struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel;
    AudioChannelFlags mChannelFlags;
    Float32 mCoordinates[3];
};
static_assert(sizeof(AudioChannelDescription) == 20);

// Variable length: mNumberChannelDescriptions descriptions follow the header.
struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    AudioChannelBitmap mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
};
static_assert(offsetof(AudioChannelLayout, mChannelDescriptions) == 12);
static_assert(sizeof(AudioChannelLayout) == 32);

// Unlike audioBufferListSize this does not round zero up: 0 descriptions give the bare 12-byte
// header, 2 give 52. A layout named by its tag alone may therefore be shorter than
// sizeof(AudioChannelLayout), and copying it as a whole struct would read past its end.
constexpr UInt32 audioChannelLayoutSize(UInt32 descriptions) {
    return static_cast<UInt32>(offsetof(AudioChannelLayout, mChannelDescriptions) +
                               sizeof(AudioChannelDescription) * descriptions);
}

// A negative count -n means "any number up to n"; -1 means "any number".
struct AUChannelInfo {
    // Signed because of the negative wildcards; converting to an unsigned 16-bit type before
    // testing the sign would turn -1 into 65535.
    SInt16 inChannels;
    SInt16 outChannels;
};
static_assert(sizeof(AUChannelInfo) == 4);

// The pointers need 8-byte alignment, which leaves gaps: name ends at 52 and unitName starts at
// 56, clumpID ends at 68 and cfNameString starts at 72, and four bytes follow flags to reach 104.
struct AudioUnitParameterInfo {
    char name[52];
    PropertyList* unitName;
    UInt32 clumpID;
    PropertyList* cfNameString; // owned by the receiver when the name-release flag is set
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};
static_assert(sizeof(AudioUnitParameterInfo) == 104);
static_assert(offsetof(AudioUnitParameterInfo, unitName) == 56);
static_assert(offsetof(AudioUnitParameterInfo, cfNameString) == 72);
static_assert(offsetof(AudioUnitParameterInfo, flags) == 96);

using AUParameterEventType = UInt32;

// eventType selects which union member is meaningful. The ramp form fills all 16 bytes and the
// immediate form only the first 8, so reading an immediate event as a ramp would take the bits of
// its value for durationInFrames.
struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union {
        struct {
            // Signed so that a ramp can have begun before the current buffer: -64 with a duration
            // of 256 leaves 192 frames still to run.
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};
static_assert(sizeof(AudioUnitParameterEvent) == 32);

struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
static_assert(sizeof(AudioUnitParameter) == 24);

struct AudioUnitProperty {
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
static_assert(sizeof(AudioUnitProperty) == 24);

// mEventType decides whether mArgument is read as a parameter or a property. Both forms begin with
// an 8-byte unit handle, so the union starts at offset 8, after four bytes of padding.
struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};
static_assert(sizeof(AudioUnitEvent) == 32);
static_assert(offsetof(AudioUnitEvent, mArgument) == 8);

using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);

struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};
static_assert(sizeof(AURenderCallbackStruct) == 16);

using AudioUnitPropertyListenerProc = void (*)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement);

using HostCallback_GetBeatAndTempo = OSStatus (*)(void* inHostUserData, Float64* outCurrentBeat,
                                                  Float64* outCurrentTempo);
using HostCallback_GetMusicalTimeLocation = OSStatus (*)(void* inHostUserData,
                                                         UInt32* outDeltaSampleOffsetToNextBeat,
                                                         Float32* outTimeSig_Numerator,
                                                         UInt32* outTimeSig_Denominator,
                                                         Float64* outCurrentMeasureDownBeat);
using HostCallback_GetTransportState = OSStatus (*)(void* inHostUserData, Boolean* outIsPlaying,
                                                    Boolean* outTransportStateChanged,
                                                    Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                    Float64* outCycleStartBeat, Float64* outCycleEndBeat);
using HostCallback_GetTransportState2 = OSStatus (*)(void* inHostUserData, Boolean* outIsPlaying,
                                                     Boolean* outIsRecording, Boolean* outTransportStateChanged,
                                                     Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                     Float64* outCycleStartBeat, Float64* outCycleEndBeat);

// The single hostUserData is the first argument of all four procs. A host may leave a proc null,
// so check each before calling it. transportStateProc2 also reports recording, which
// transportStateProc cannot.
struct HostCallbackInfo {
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
    HostCallback_GetTransportState2 transportStateProc2;
};
static_assert(sizeof(HostCallbackInfo) == 40);

// MIDI packets are packed to 4 bytes, so a list with one full packet is 272 bytes.
#pragma pack(push, 4)
struct MIDIPacket {
    // With 4-byte packing the first packet starts at offset 4 of the list, where this 8-byte field
    // is not naturally aligned. Default packing would move it to offset 8 and break the layout
    // shared with the host.
    MIDITimeStamp timeStamp;
    UInt16 length;
    UInt8 data[256];
};
struct MIDIPacketList {
    UInt32 numPackets;
    // Packets after the first do not sit at 268-byte steps, because a short packet ends after its
    // used bytes. Walk with MIDIPackets::next instead of indexing past 0.
    MIDIPacket packet[1];
};
#pragma pack(pop)
static_assert(sizeof(MIDIPacket) == 268);
static_assert(offsetof(MIDIPacket, length) == 8 && offsetof(MIDIPacket, data) == 10);
static_assert(offsetof(MIDIPacketList, packet) == 4);
static_assert(sizeof(MIDIPacketList) == 272);

using AUMIDIOutputCallback = OSStatus (*)(void* userData, const AudioTimeStamp* timeStamp, UInt32 midiOutNum,
                                          const MIDIPacketList* pktlist);

struct AUMIDIOutputCallbackStruct {
    AUMIDIOutputCallback midiOutputCallback;
    void* userData;
};
static_assert(sizeof(AUMIDIOutputCallbackStruct) == 16);

struct AUHostVersionIdentifier {
    PropertyList* hostName; // a string; the unit copies it
    UInt32 hostVersion;
};
static_assert(sizeof(AUHostVersionIdentifier) == 16);

struct AudioUnitCocoaViewInfo {
    PropertyList* mCocoaAUViewBundleLocation; // a string holding a file URL
    // Further class names would follow in place, 8 bytes each; sizeof covers the location and one
    // class.
    PropertyList* mCocoaAUViewClass[1];
};
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);

struct NoteParamsControlValue {
    AudioUnitParameterID mID;
    AudioUnitParameterValue mValue;
};

// argCount includes pitch and velocity, so a note without extra controls has 2, and mControls
// holds argCount - 2 entries.
struct MusicDeviceNoteParams {
    UInt32 argCount;
    Float32 mPitch;
    Float32 mVelocity;
    NoteParamsControlValue mControls[1];
};
static_assert(sizeof(MusicDeviceNoteParams) == 20);

} // namespace kestro::au
