/*
 * Gives the unit code and the dispatch one set of compile-time numbers to compare, switch on and
 * return. A host holds the same numbers in its own binary, so renumbering one compiles cleanly and
 * only fails when the two sides talk. Result codes flow back to the host, selectors and property
 * ids come in from it, and the flag groups are single bits meant to be combined with or. The
 * static_asserts pin several values that are built by shifting, or-ing or hexadecimal notation, so
 * a slip there stops the build.
 */
#pragma once

// Numbers of the Audio Unit API: result codes, scopes, property ids,
// selectors, flags and the four-character codes of formats and unit types.
// They are the published values; hosts and plug-ins compare them directly.

#include "platform/au/AUTypes.h"
#include "platform/au/FourCC.h"

namespace kestro::au {

// Result codes.
constexpr OSStatus noErr = 0;
// The dispatch answers this both for a selector missing from a unit's lookup table and for a MIDI
// or instrument call on a unit without the matching base class.
constexpr OSStatus kAudio_UnimplementedError = -4;
constexpr OSStatus kAudio_ParamError = -50;
// Equal to kAudio_ParamError, so a caller cannot tell the two apart, and using both as case labels
// in one switch would not compile.
constexpr OSStatus paramErr = -50;
constexpr OSStatus memFullErr = -108;
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioUnitErr_PropertyNotInUse = -10850;
constexpr OSStatus kAudioUnitErr_Initialized = -10849;
constexpr OSStatus kAudioUnitErr_InvalidOfflineRender = -10848;
constexpr OSStatus kAudioUnitErr_Unauthorized = -10847;
constexpr OSStatus kAudioUnitErr_InvalidParameterValue = -66743;

// Scopes.
constexpr AudioUnitScope kAudioUnitScope_Global = 0;
// AUBase builds its global, input and output AUScope members with the literals 0, 1 and 2, so
// these three scope numbers and those initialisers have to stay in step.
constexpr AudioUnitScope kAudioUnitScope_Input = 1;
constexpr AudioUnitScope kAudioUnitScope_Output = 2;
constexpr AudioUnitScope kAudioUnitScope_Group = 3;
constexpr AudioUnitScope kAudioUnitScope_Part = 4;

// Properties.
constexpr AudioUnitPropertyID kAudioUnitProperty_ClassInfo = 0;
constexpr AudioUnitPropertyID kAudioUnitProperty_MakeConnection = 1;
constexpr AudioUnitPropertyID kAudioUnitProperty_SampleRate = 2;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;
// Concerns units opened through the component entry: the direct procedures handed out for it come
// from AUDispatch::fastDispatch, which covers get parameter, set parameter and render.
constexpr AudioUnitPropertyID kAudioUnitProperty_FastDispatch = 5;
constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
constexpr AudioUnitPropertyID kAudioUnitProperty_ElementCount = 11;
constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;
constexpr AudioUnitPropertyID kAudioUnitProperty_SupportedNumChannels = 13;
constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterValueStrings = 16;
constexpr AudioUnitPropertyID kAudioUnitProperty_AudioChannelLayout = 19;
constexpr AudioUnitPropertyID kAudioUnitProperty_TailTime = 20;
constexpr AudioUnitPropertyID kAudioUnitProperty_BypassEffect = 21;
constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
constexpr AudioUnitPropertyID kAudioUnitProperty_FactoryPresets = 24;
constexpr AudioUnitPropertyID kAudioUnitProperty_HostCallbacks = 27;
constexpr AudioUnitPropertyID kAudioUnitProperty_CurrentPreset = 28;
constexpr AudioUnitPropertyID kAudioUnitProperty_InPlaceProcessing = 29;
constexpr AudioUnitPropertyID kAudioUnitProperty_ElementName = 30;
constexpr AudioUnitPropertyID kAudioUnitProperty_CocoaUI = 31;
constexpr AudioUnitPropertyID kAudioUnitProperty_SupportedChannelLayoutTags = 32;
constexpr AudioUnitPropertyID kAudioUnitProperty_PresentPreset = 36;
constexpr AudioUnitPropertyID kAudioUnitProperty_OfflineRender = 37;
constexpr AudioUnitPropertyID kAudioUnitProperty_AUHostIdentifier = 46;
constexpr AudioUnitPropertyID kAudioUnitProperty_MIDIOutputCallbackInfo = 47;
constexpr AudioUnitPropertyID kAudioUnitProperty_MIDIOutputCallback = 48;
// Instrument property ids start at 1000, well clear of the general ids above, so one switch over
// property ids can hold both groups without a clash.
constexpr AudioUnitPropertyID kMusicDeviceProperty_InstrumentCount = 1000;
constexpr AudioUnitPropertyID kMusicDeviceProperty_MIDIXMLNames = 1006;

// Function selectors of the plug-in interface and the component entry.
constexpr SInt16 kComponentOpenSelect = -1;
// The component selectors are negative, so a selector has to stay a signed 16-bit value on its
// whole way. The lookup tables in AUDispatch have no row for them; EntryDispatch given one of
// those tables answers kAudio_UnimplementedError, so open and close must be handled before it is
// called.
constexpr SInt16 kComponentCloseSelect = -2;
constexpr SInt16 kComponentCanDoSelect = -3;
constexpr SInt16 kComponentVersionSelect = -4;
// The numbers from here on have gaps, for instance between 0x0007 and 0x0009, and the music device
// group starts at 0x0101. Tables keyed by selector therefore use a switch rather than an array
// index.
constexpr SInt16 kAudioUnitInitializeSelect = 0x0001;
constexpr SInt16 kAudioUnitUninitializeSelect = 0x0002;
constexpr SInt16 kAudioUnitGetPropertyInfoSelect = 0x0003;
constexpr SInt16 kAudioUnitGetPropertySelect = 0x0004;
constexpr SInt16 kAudioUnitSetPropertySelect = 0x0005;
constexpr SInt16 kAudioUnitGetParameterSelect = 0x0006;
constexpr SInt16 kAudioUnitSetParameterSelect = 0x0007;
constexpr SInt16 kAudioUnitResetSelect = 0x0009;
constexpr SInt16 kAudioUnitAddPropertyListenerSelect = 0x000A;
constexpr SInt16 kAudioUnitRemovePropertyListenerSelect = 0x000B;
constexpr SInt16 kAudioUnitRenderSelect = 0x000E;
constexpr SInt16 kAudioUnitAddRenderNotifySelect = 0x000F;
constexpr SInt16 kAudioUnitRemoveRenderNotifySelect = 0x0010;
constexpr SInt16 kAudioUnitScheduleParametersSelect = 0x0011;
// Separate from 0x000B because it carries one argument more, the user data; in the entry form that
// makes three arguments instead of two.
constexpr SInt16 kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012;
// Of the lookup tables in AUDispatch only LookupMIDIProcess offers this one, so a unit using
// another table does not expose in-place processing.
constexpr SInt16 kAudioUnitProcessSelect = 0x0014;
constexpr SInt16 kMusicDeviceMIDIEventSelect = 0x0101;
constexpr SInt16 kMusicDeviceSysExSelect = 0x0102;
// From here to the stop-note selector the calls need a MusicDeviceBase; the two MIDI selectors
// above need just an AUMIDIBase, which is why they sit in different lookup tables.
constexpr SInt16 kMusicDevicePrepareInstrumentSelect = 0x0103;
constexpr SInt16 kMusicDeviceReleaseInstrumentSelect = 0x0104;
constexpr SInt16 kMusicDeviceStartNoteSelect = 0x0105;
constexpr SInt16 kMusicDeviceStopNoteSelect = 0x0106;
// Hexadecimal 0x0101 is 256 + 1 = 257, and the next selector is 258.
static_assert(kMusicDeviceMIDIEventSelect == 257 && kMusicDeviceSysExSelect == 258);

// Render action flags.
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
// The phase bits can stand together with other flags in one word, so test them with a bitwise and,
// not with equality: post-render plus silence is 8 + 16 = 24.
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRenderError = 1u << 8;
static_assert(kAudioUnitRenderAction_OutputIsSilence == 16);

// Time stamp flags.
constexpr UInt32 kAudioTimeStampSampleTimeValid = 1u << 0;
// Each bit vouches for one field of the time stamp. A stamp with both has flags 3, and a field
// whose bit is clear must not be read as a time.
constexpr UInt32 kAudioTimeStampHostTimeValid = 1u << 1;

// Parameter events, units and flags.
constexpr AUParameterEventType kParameterEvent_Immediate = 1;
constexpr AUParameterEventType kParameterEvent_Ramped = 2;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Generic = 0;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Indexed = 1;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Boolean = 2;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_LinearGain = 14;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_CFNameRelease = 1u << 4;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsHighResolution = 1u << 23;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_HasCFNameString = 1u << 27;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsReadable = 1u << 30;
// The unsigned literal matters here: bit 31 is 2147483648, which does not fit a signed 32-bit int.
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsWritable = 1u << 31;

// Events of the event listeners.
constexpr AudioUnitEventType kAudioUnitEvent_ParameterValueChange = 0;
constexpr AudioUnitEventType kAudioUnitEvent_BeginParameterChangeGesture = 1;
constexpr AudioUnitEventType kAudioUnitEvent_EndParameterChangeGesture = 2;
constexpr AudioUnitEventType kAudioUnitEvent_PropertyChange = 3;

// Stream formats: 32-bit float, packed, one buffer per channel.
constexpr AudioFormatID kAudioFormatLinearPCM = fourCC("lpcm");
constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 0;
constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;
// With this bit set, the bytes per frame and per packet of a linear PCM format describe one
// channel, so 32-bit float gives 4 bytes however many channels there are.
constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1u << 5;
// The bits add up to 1 + 8 + 32 = 41. The big-endian and signed-integer bits stay clear, so the
// samples are little-endian floats.
constexpr AudioFormatFlags kAudioFormatFlagsCanonicalNonInterleaved =
    kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
static_assert(kAudioFormatFlagsCanonicalNonInterleaved == 41);

// Unit types.
constexpr OSType kAudioUnitType_MusicDevice = fourCC("aumu");
constexpr OSType kAudioUnitType_MusicEffect = fourCC("aumf");
constexpr OSType kAudioUnitType_Effect = fourCC("aufx");
constexpr OSType kAudioUnitType_MIDIProcessor = fourCC("aumi");
constexpr OSType kAudioUnitType_Generator = fourCC("augn");

// Channel layouts.
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelDescriptions = 0;
// A tag keeps the layout's identity in the upper 16 bits and its channel count in the lower 16, so
// tag & 0xFFFF gives the count. Mono is 100 * 65536 + 1 = 6553601. The tag 0 above has no count;
// there the channel descriptions define the layout.
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Quadraphonic = (108u << 16) | 4;
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_5_1 = (121u << 16) | 6;
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_6_1 = (125u << 16) | 7;
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_7_1 = (128u << 16) | 8;
// The count is taken from the low half, not from the name: the two 10.2 layouts have 16 and 21
// channels.
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_TMH_10_2_std = (145u << 16) | 16;
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_TMH_10_2_full = (146u << 16) | 21;
// The low half is left empty on purpose, and the channel count has to be or-ed in before use. For
// 12 channels that is 9633792 | 12 = 9633804, the value asserted below.
constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16;
// A label names the role of a single channel and is a different kind of number from the layout
// tags, so it must not be compared with them.
constexpr AudioChannelLabel kAudioChannelLabel_Mono = 42;
static_assert(kAudioChannelLayoutTag_Mono == 6553601 && kAudioChannelLayoutTag_Stereo == 6619138);
static_assert(kAudioChannelLayoutTag_Quadraphonic == 7077892);
static_assert(kAudioChannelLayoutTag_AudioUnit_5_1 == 7929862 && kAudioChannelLayoutTag_AudioUnit_6_1 == 8192007);
static_assert(kAudioChannelLayoutTag_AudioUnit_7_1 == 8388616);
static_assert(kAudioChannelLayoutTag_TMH_10_2_std == 9502736 && kAudioChannelLayoutTag_TMH_10_2_full == 9568277);
static_assert((kAudioChannelLayoutTag_DiscreteInOrder | 12) == 9633804);

// Keys of the class-information dictionary.
inline constexpr const char* kAUPresetVersionKey = "version";
// These strings end up in saved states, so changing one would leave older states without the entry
// a reader looks for. Being inline, each pointer is one object shared by the whole program.
inline constexpr const char* kAUPresetTypeKey = "type";
inline constexpr const char* kAUPresetSubtypeKey = "subtype";
inline constexpr const char* kAUPresetManufacturerKey = "manufacturer";
inline constexpr const char* kAUPresetDataKey = "data";
inline constexpr const char* kAUPresetNameKey = "name";

} // namespace kestro::au
