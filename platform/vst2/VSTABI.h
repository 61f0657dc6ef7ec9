/*
 * Declares the records, function types and numbers through which a host and a plug-in call each
 * other. The entry point takes the host's callback and returns an AEffect, whose function pointers
 * lead back into the plug-in: the dispatcher takes an opcode with general-purpose arguments, while
 * audio and parameters have functions of their own. Records such as VstEvents and VstPinProperties
 * are passed through the pointer argument of an opcode. Field order, widths and enum positions are
 * therefore part of the contract, and the asserts stop the build when a checked one moves.
 */
#pragma once

// The binary interface of VST 2.4 plug-ins as published: record layouts,
// opcode numbers, flags and magics, written from the public descriptions
// and checked below with static_assert. x86-64 Linux only.

#include <cstddef>
#include <cstdint>

namespace kestro::vst2 {

// Named ahead because the function types take a pointer to it, while the record itself stores
// those function types.
struct AEffect;

using AudioMasterCallback = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                              std::intptr_t value, void* ptr, float opt);
using DispatcherProc = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, std::int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, std::int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, std::int32_t index);
// The entry point ("VSTPluginMain", or "main" on Linux).
using PluginEntryProc = AEffect* (*)(AudioMasterCallback host);

// The first character lands in the highest byte. Each one passes through unsigned char because a
// negative char would sign-extend and overwrite the bits of the characters before it.
constexpr std::int32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// Comes to 0x56737450. In little-endian memory the bytes lie as P, t, s, V, so compare it as an
// integer, not as text.
inline constexpr std::int32_t kEffectMagic = fourCC('V', 's', 't', 'P');
// Comes to 0x4E764566, the value a plug-in returns for effIdentify.
inline constexpr std::int32_t kIdentifyAnswer = fourCC('N', 'v', 'E', 'f');

// Filled in by the plug-in and read by the host. Natural alignment leaves four bytes of padding
// after magic and four after flags, so this must not be declared packed.
struct AEffect {
    std::int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating, deprecated
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    std::intptr_t resvd1;  // host's own: the owning module
    std::intptr_t resvd2;
    // The plug-in's latency in samples.
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    // Overwrites the output buffers, where process adds to what they hold.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Fills the record from offset 136 to its full 192 bytes.
    char future[56];
};

static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);

// Bits of AEffect::flags, which combine: 273 is 1 + 16 + 256, an editor, processReplacing and a
// synth.
enum EffectFlags : std::int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Only the first name has a written number and the others count up from it, so deleting an unused
// name would renumber those after it. Keep kEffectOpcodeNames in the same order.
enum EffectOpcode : std::int32_t {
    effOpen = 0, effClose, effSetProgram, effGetProgram, effSetProgramName, effGetProgramName,
    effGetParamLabel, effGetParamDisplay, effGetParamName, effGetVu, effSetSampleRate, effSetBlockSize,
    effMainsChanged, effEditGetRect, effEditOpen, effEditClose, effEditDraw, effEditMouse, effEditKey,
    effEditIdle, effEditTop, effEditSleep, effIdentify, effGetChunk, effSetChunk, effProcessEvents,
    effCanBeAutomated, effString2Parameter, effGetNumProgramCategories, effGetProgramNameIndexed,
    effCopyProgram, effConnectInput, effConnectOutput, effGetInputProperties, effGetOutputProperties,
    effGetPlugCategory, effGetCurrentPosition, effGetDestinationBuffer, effOfflineNotify, effOfflinePrepare,
    effOfflineRun, effProcessVarIo, effSetSpeakerArrangement, effSetBlockSizeAndSampleRate, effSetBypass,
    effGetEffectName, effGetErrorText, effGetVendorString, effGetProductString, effGetVendorVersion,
    effVendorSpecific, effCanDo, effGetTailSize, effIdle, effGetIcon, effSetViewPosition,
    effGetParameterProperties, effKeysRequired, effGetVstVersion, effEditKeyDown, effEditKeyUp,
    effSetEditKnobMode, effGetMidiProgramName, effGetCurrentMidiProgram, effGetMidiProgramCategory,
    effHasMidiProgramsChanged, effGetMidiKeyName, effBeginSetProgram, effEndSetProgram,
    effGetSpeakerArrangement, effShellGetNextPlugin, effStartProcess, effStopProcess,
    effSetTotalSampleToProcess, effSetPanLaw, effBeginLoadBank, effBeginLoadProgram, effSetProcessPrecision,
    effGetNumMidiInputChannels, effGetNumMidiOutputChannels,
};
// Checkpoints along the list: a name added or lost before one of them stops the build, but two
// neighbours swapped between checkpoints would pass.
static_assert(effIdentify == 22 && effCanDo == 51 && effShellGetNextPlugin == 70);
static_assert(effGetNumMidiOutputChannels == 79);
// One more than the last opcode, so valid table indexes run from 0 to 79.
inline constexpr std::int32_t kEffectOpcodeCount = 80;

// Numbered by position like the effect opcodes; audioMasterUnused5 is there to keep
// audioMasterWantMidi at 6.
enum AudioMasterOpcode : std::int32_t {
    audioMasterAutomate = 0, audioMasterVersion, audioMasterCurrentId, audioMasterIdle,
    audioMasterPinConnected, audioMasterUnused5, audioMasterWantMidi, audioMasterGetTime,
    audioMasterProcessEvents, audioMasterSetTime, audioMasterTempoAt, audioMasterGetNumAutomatableParameters,
    audioMasterGetParameterQuantization, audioMasterIOChanged, audioMasterNeedIdle, audioMasterSizeWindow,
    audioMasterGetSampleRate, audioMasterGetBlockSize, audioMasterGetInputLatency, audioMasterGetOutputLatency,
    audioMasterGetPreviousPlug, audioMasterGetNextPlug, audioMasterWillReplaceOrAccumulate,
    audioMasterGetCurrentProcessLevel, audioMasterGetAutomationState, audioMasterOfflineStart,
    audioMasterOfflineRead, audioMasterOfflineWrite, audioMasterOfflineGetCurrentPass,
    audioMasterOfflineGetCurrentMetaPass, audioMasterSetOutputSampleRate,
    audioMasterGetOutputSpeakerArrangement, audioMasterGetVendorString, audioMasterGetProductString,
    audioMasterGetVendorVersion, audioMasterVendorSpecific, audioMasterSetIcon, audioMasterCanDo,
    audioMasterGetLanguage, audioMasterOpenWindow, audioMasterCloseWindow, audioMasterGetDirectory,
    audioMasterUpdateDisplay, audioMasterBeginEdit, audioMasterEndEdit, audioMasterOpenFileSelector,
    audioMasterCloseFileSelector, audioMasterEditFile, audioMasterGetChunkFile,
    audioMasterGetInputSpeakerArrangement,
};
static_assert(audioMasterCanDo == 37 && audioMasterUpdateDisplay == 42);
static_assert(audioMasterGetInputSpeakerArrangement == 49);
inline constexpr std::int32_t kAudioMasterOpcodeCount = 50;

// Published names, indexed by opcode; the audioMaster name of 5 is empty.
extern const char* const kEffectOpcodeNames[kEffectOpcodeCount];
// The tables have no end marker, so check an opcode against its count, and against negative
// values, before indexing.
extern const char* const kAudioMasterOpcodeNames[kAudioMasterOpcodeCount];

enum VstEventType : std::int32_t { kVstMidiType = 1, kVstSysExType = 6 };

// The common form of an event. Read type before casting to a specific record: the first four
// fields agree with those of VstMidiEvent, while the meaning of data depends on the type.
struct VstEvent {
    std::int32_t type;
    std::int32_t byteSize;
    // Position of the event in samples from the start of the block.
    std::int32_t deltaFrames;
    std::int32_t flags;
    char data[16];
};

struct VstMidiEvent {
    std::int32_t type;
    std::int32_t byteSize;  // 32
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength;
    std::int32_t noteOffset;
    // Plain char is signed on this platform, so a note-on status of 0x90 reads as -112; convert to
    // unsigned char before comparing.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A header followed by a variable number of pointers, so size it with vstEventsBytes: three events
// need 16 + 3 * 8 = 40 bytes, while sizeof gives 32, enough for two.
struct VstEvents {
    std::int32_t numEvents;
    std::intptr_t reserved;
    VstEvent* events[2];  // numEvents entries in fact
};

static_assert(sizeof(VstEvent) == 32 && sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24 && offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstEvents, events) == 16);

// Room for n event pointers after the header.
constexpr std::size_t vstEventsBytes(std::size_t n) { return offsetof(VstEvents, events) + n * sizeof(VstEvent*); }

// Bits of VstTimeInfo::flags. The Valid bits tell which fields hold an answer, so tempo may be
// used only with kVstTempoValid set; 1026 is 2 + 1024, playing with a valid tempo.
enum VstTimeInfoFlags : std::int32_t {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Eight doubles take 64 bytes and six 32-bit integers 24, which gives 88 without padding.
// samplePos and sampleRate have no Valid bit; ppqPos, barStartPos and the cycle positions count
// quarter notes.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    std::int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, timeSigNumerator) == 64);

// These are identifiers, not channel counts: stereo is 1 but has two channels. Two values are
// negative, so the type must stay signed.
enum VstSpeakerArrangementType : std::int32_t {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
    kSpeakerArr51 = 15,
    kSpeakerArr71Music = 23,
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    std::int32_t type;
    char future[28];
};

// The eight speakers give 8 + 8 * 112 = 904 bytes; an arrangement with more channels needs a
// larger allocation.
struct VstSpeakerArrangement {
    std::int32_t type;
    std::int32_t numChannels;
    VstSpeakerProperties speakers[8];
};
static_assert(sizeof(VstSpeakerProperties) == 112 && sizeof(VstSpeakerArrangement) == 904);

// shortLabel starts at 64 + 4 + 4 = 72, and future fills the record up to 128.
struct VstPinProperties {
    char label[64];
    std::int32_t flags;
    std::int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};
static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, shortLabel) == 72);

// Virtual keys of effEditKeyDown and effEditKeyUp (the value argument).
enum VstVirtualKey : std::int32_t {
    // Counts from 1, so 0 is no key. Runs are contiguous: numpad digit 7 is 24 + 7 = 31, and F12
    // is 40 + 11 = 51.
    VKEY_BACK = 1, VKEY_TAB, VKEY_CLEAR, VKEY_RETURN, VKEY_PAUSE, VKEY_ESCAPE, VKEY_SPACE, VKEY_NEXT, VKEY_END,
    VKEY_HOME, VKEY_LEFT, VKEY_UP, VKEY_RIGHT, VKEY_DOWN, VKEY_PAGEUP, VKEY_PAGEDOWN, VKEY_SELECT, VKEY_PRINT,
    VKEY_ENTER, VKEY_SNAPSHOT, VKEY_INSERT, VKEY_DELETE, VKEY_HELP, VKEY_NUMPAD0, VKEY_NUMPAD1, VKEY_NUMPAD2,
    VKEY_NUMPAD3, VKEY_NUMPAD4, VKEY_NUMPAD5, VKEY_NUMPAD6, VKEY_NUMPAD7, VKEY_NUMPAD8, VKEY_NUMPAD9, VKEY_MULTIPLY,
    VKEY_ADD, VKEY_SEPARATOR, VKEY_SUBTRACT, VKEY_DECIMAL, VKEY_DIVIDE, VKEY_F1, VKEY_F2, VKEY_F3, VKEY_F4, VKEY_F5,
    VKEY_F6, VKEY_F7, VKEY_F8, VKEY_F9, VKEY_F10, VKEY_F11, VKEY_F12, VKEY_NUMLOCK, VKEY_SCROLL, VKEY_SHIFT,
    VKEY_CONTROL, VKEY_ALT, VKEY_EQUALS
};
static_assert(VKEY_NUMPAD0 == 24 && VKEY_F1 == 40 && VKEY_EQUALS == 57);

// Top comes before left, unlike the usual x, y order. The values 0, 0, 300, 400 describe an area
// 400 wide and 300 high; no edge can exceed 32767.
struct ERect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};
static_assert(sizeof(ERect) == 8);

// The numbers are fixed by the interface and not contiguous, so do not use them as table indexes.
enum VstPlugCategory : std::int32_t { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2,
                                      kPlugCategShell = 10 };

// Pointer-sized because they travel as the value argument of effSetProcessPrecision.
inline constexpr std::intptr_t kVstProcessPrecision32 = 0;
inline constexpr std::intptr_t kVstProcessPrecision64 = 1;

enum VstFileSelectCommand : std::int32_t {
    kVstFileLoad = 0,
    kVstFileSave = 1,
    kVstMultipleFilesLoad = 2,
    kVstDirectorySelect = 3,
};

// Made of char arrays only, so there is no padding: 128 + 3 * 8 + 2 * 128 = 408.
struct VstFileType {
    char name[128];
    char macType[8];
    char dosType[8];
    char unixType[8];
    char mimeType1[128];
    char mimeType2[128];
};
static_assert(sizeof(VstFileType) == 408);

// The single-path and multiple-path results have separate fields, with nbReturnPath counting the
// paths returned.
struct VstFileSelect {
    std::int32_t command;
    std::int32_t type;
    std::int32_t macCreator;
    std::int32_t nbFileTypes;
    VstFileType* fileTypes;
    char title[1024];
    char* initialPath;
    char* returnPath;  // the plug-in's buffer of sizeReturnPath bytes, or null: the host allocates
    std::int32_t sizeReturnPath;
    char** returnMultiplePaths;
    std::int32_t nbReturnPath;
    std::intptr_t reserved;
    char future[116];
};
// The title's 1024 bytes end at 1048, initialPath takes eight more, and returnPath follows at
// 1056.
static_assert(offsetof(VstFileSelect, title) == 24 && offsetof(VstFileSelect, returnPath) == 1056);
// Four bytes of padding after sizeReturnPath align returnMultiplePaths at 1072, which puts
// nbReturnPath at 1080.
static_assert(offsetof(VstFileSelect, sizeReturnPath) == 1064 && offsetof(VstFileSelect, nbReturnPath) == 1080);

// Four characters of an id, most significant byte first; bytes that are
// not printable become "_".
void idToText(std::int32_t id, char out[5]);

} // namespace kestro::vst2
