/*
 * Gives a host and a separately built plug-in the same vtables and records, so that each can call
 * the other directly. Control starts at the module's factory function: the factory lists its
 * classes, and createInstance makes one from a class id and an interface id. From there
 * queryInterface leads to an object's other interfaces. Audio, events and parameter changes go
 * into IAudioProcessor::process through one ProcessData, while edits made in the controller or its
 * IPlugView come back through IComponentHandler. The order of virtual methods and of fields is the
 * contract, so neither may be rearranged.
 */
#pragma once

// The binary interface of VST3 plug-ins as published: interface tables in
// their published order, record layouts, constants and interface ids,
// written from the public descriptions and checked with static_assert.
// x86-64 Linux only: natural alignment, the System V calling convention,
// and interface ids laid out as four 32-bit words, most significant byte
// first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kestro::vst3 {

using tresult = std::int32_t;
using TBool = std::uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using TUID = char[16];
using FIDString = const char*;
using ParamID = std::uint32_t;
using ParamValue = double;
using UnitID = std::int32_t;
using ProgramListID = std::int32_t;
using SpeakerArrangement = std::uint64_t;
using Sample32 = float;
using Sample64 = double;

// Success is zero, so a tresult has to be compared with kResultOk or kResultTrue and not used as a
// bool. A test for negative values would catch kNoInterface alone, since the other failures are
// positive.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// An interface id from its four words.
struct IID {
    unsigned char bytes[16];
    // Shifting fixes the byte order whatever the machine's own order is: in FUnknown_iid the third
    // word 0xC0000000 puts 0xC0 in bytes[8], and the last word puts 0x46 in bytes[15].
    constexpr IID(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
        : bytes{static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16),
                static_cast<unsigned char>(a >> 8),  static_cast<unsigned char>(a),
                static_cast<unsigned char>(b >> 24), static_cast<unsigned char>(b >> 16),
                static_cast<unsigned char>(b >> 8),  static_cast<unsigned char>(b),
                static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                static_cast<unsigned char>(c >> 8),  static_cast<unsigned char>(c),
                static_cast<unsigned char>(d >> 24), static_cast<unsigned char>(d >> 16),
                static_cast<unsigned char>(d >> 8),  static_cast<unsigned char>(d)} {}
    // For parameters typed const char*. The result is 16 raw bytes, not text: FUnknown_iid starts
    // with eight zero bytes, so string functions would see it as empty.
    const char* data() const { return reinterpret_cast<const char*>(bytes); }
    // Null matches nothing; any other pointer must lead to at least 16 readable bytes.
    bool matches(const void* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
};

inline constexpr IID FUnknown_iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
inline constexpr IID IPluginBase_iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
inline constexpr IID IPluginFactory_iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
inline constexpr IID IPluginFactory2_iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
inline constexpr IID IPluginFactory3_iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
inline constexpr IID IComponent_iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
inline constexpr IID IAudioProcessor_iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
inline constexpr IID IEditController_iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
inline constexpr IID IConnectionPoint_iid{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1};
inline constexpr IID IMessage_iid{0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613};
inline constexpr IID IAttributeList_iid{0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4};
inline constexpr IID IHostApplication_iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
inline constexpr IID IComponentHandler_iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
inline constexpr IID IComponentHandler2_iid{0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC};
inline constexpr IID IComponentHandler3_iid{0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB};
inline constexpr IID IUnitHandler_iid{0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56};
inline constexpr IID IBStream_iid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
inline constexpr IID IParamValueQueue_iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
inline constexpr IID IParameterChanges_iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
inline constexpr IID IEventList_iid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
inline constexpr IID IMidiMapping_iid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
inline constexpr IID IUnitInfo_iid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};
inline constexpr IID IPlugView_iid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
inline constexpr IID IPlugFrame_iid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
inline constexpr IID IRunLoop_iid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
inline constexpr IID IEventHandler_iid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
inline constexpr IID ITimerHandler_iid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};

// --- factory ---------------------------------------------------------------------------------

enum : std::int32_t { kMediaAudio = 0, kMediaEvent = 1 };
enum : std::int32_t { kDirInput = 0, kDirOutput = 1 };
enum : std::int32_t { kBusMain = 0, kBusAux = 1 };
// Used as symbolicSampleSize, where the value decides which member of the AudioBusBuffers union is
// to be read.
enum : std::int32_t { kSample32 = 0, kSample64 = 1 };
enum : std::int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum : std::int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
// An arrangement is a bit set with one bit per speaker, so the number of set bits is the channel
// count: stereo is bits 0 and 1, giving 3, and mono is bit 19 alone.
inline constexpr SpeakerArrangement kSpeakerMono = 1ull << 19;
inline constexpr SpeakerArrangement kSpeakerStereo = 3;

// To be compared by content with the category field of a class record, never by address. The
// longer of the two class names has 26 characters and fits the 32-byte field with its zero.
inline constexpr const char* kAudioModuleClass = "Audio Module Class";
inline constexpr const char* kComponentControllerClass = "Component Controller Class";
inline constexpr const char* kPlatformTypeX11 = "X11EmbedWindowID";

// The three arrays take 64 + 256 + 128 = 448 bytes, a multiple of four, so flags follows without
// padding and the record ends at 452.
struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

struct PClassInfo {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

// Starts with the same fields at the same offsets as PClassInfo, 116 bytes in all, and then adds
// 324 bytes. The two are still separate types, each filled by its own factory method.
struct PClassInfo2 {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Root of all the interfaces here. Its three methods take vtable slots 0 to 2, so the first method
// of a directly derived interface is slot 3. It has no virtual destructor because that would add
// slots and shift those behind it; objects end through release instead of delete.
class FUnknown {
public:
    // On success the pointer stored in obj carries a reference of its own, which the caller gives
    // back with release.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
    // Both ids are passed as const char* but hold 16 raw bytes, so IID::data() fits here. The
    // first picks the class, the second the interface wanted on the new object.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Adds slot 7 behind the methods of IPluginFactory. A factory that lacks this version has no such
// slot, so the pointer must come from queryInterface with the matching id and not from a plain
// cast.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    // The type behind the pointer does not affect the call, but the method has to stay declared:
    // it holds slot 8 and keeps setHostContext at slot 9.
    virtual tresult getClassInfoUnicode(std::int32_t index, void* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

using ModuleEntryProc = bool (*)(void* handle);
using GetPluginFactoryProc = IPluginFactory* (*)();

// --- streams and messages ------------------------------------------------------------------------

class IBStream : public FUnknown {
public:
    // The byte count is signed 32-bit, so larger data takes several calls. A successful call may
    // still move fewer bytes than asked, which only numBytesRead shows; callers may pass null
    // there when they do not need it.
    virtual tresult read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, std::int32_t numBytes, std::int32_t* numBytesWritten) = 0;
    // mode is one of the kIBSeek values and decides what pos is relative to; result receives the
    // new absolute position and may be null.
    virtual tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
    virtual tresult tell(std::int64_t* pos) = 0;
};

class IAttributeList : public FUnknown {
public:
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, std::int64_t value) = 0;
    virtual tresult getInt(AttrID id, std::int64_t& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    // No length is passed, so the string must end with a zero unit.
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not in UTF-16 units: a String128 is passed as 256.
    virtual tresult getString(AttrID id, TChar* string, std::uint32_t sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, std::uint32_t sizeInBytes) = 0;
    // Unlike getString, this hands out a pointer and a size instead of filling a caller's buffer,
    // so the bytes stay the property of the list and must not be freed by the caller.
    virtual tresult getBinary(AttrID id, const void*& data, std::uint32_t& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
public:
    // Names only the other end, so a link that carries messages both ways needs one call on each
    // of the two objects.
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
public:
    // An array parameter is really a pointer, so sizeof(name) gives 8 here. The caller must supply
    // room for all 128 units; the same holds for the other String128 parameters.
    virtual tresult getName(String128 name) = 0;
    // Plug-ins use this to obtain an IMessage, passing its id for both arguments. The parameters
    // are not const, so the result of IID::data() has to be copied into a TUID first.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IPluginBase : public FUnknown {
public:
    // Comes before other use of the object and is paired with terminate, after which the context
    // passed here should no longer be used.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

// --- component and processor -------------------------------------------------------------------

struct BusInfo {
    std::int32_t mediaType;
    std::int32_t direction;
    std::int32_t channelCount;
    // Three 32-bit fields precede it, so it starts at byte 12 and takes 256 bytes, which puts
    // busType at 268.
    String128 name;
    std::int32_t busType;
    std::uint32_t flags;
};

struct RoutingInfo {
    std::int32_t mediaType;
    std::int32_t busIndex;
    std::int32_t channel;
};

// The first own method is slot 5, behind three from FUnknown and two from IPluginBase. Audio
// processing is not part of this chain: IAudioProcessor derives from FUnknown separately and is
// reached through queryInterface.
class IComponent : public IPluginBase {
public:
    // An output parameter: 16 bytes are written to classId, and the factory can then create the
    // controller from that id.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(std::int32_t mode) = 0;
    virtual std::int32_t getBusCount(std::int32_t type, std::int32_t dir) = 0;
    virtual tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& in, RoutingInfo& out) = 0;
    virtual tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    // Writing moves the stream's position, so a stream filled here must be sought back to its
    // start before it is handed to a setState or setComponentState.
    virtual tresult getState(IBStream* state) = 0;
};

struct ProcessSetup {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t maxSamplesPerBlock;
    // Three 32-bit fields end at byte 12, so four bytes of padding bring this double to 16 and the
    // record to 24.
    double sampleRate;
};

struct AudioBusBuffers {
    std::int32_t numChannels;
    // One bit per channel, bit 0 for the first: a stereo bus with both channels silent has the
    // value 3.
    std::uint64_t silenceFlags;
    // Both members are the same pointer slot, and nothing in this record says which one applies;
    // that is decided by symbolicSampleSize in ProcessData.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    std::uint8_t keyNote;
    std::uint8_t rootNote;
    std::int16_t chordMask;
};

struct FrameRate {
    std::uint32_t framesPerSecond;
    std::uint32_t flags;
};

// Most fields mean something only while their bit in state is set, so test the bit before reading:
// a running transport with a known tempo has 2 + 1024 = 1026. sampleRate and projectTimeSamples
// have no such bit.
struct ProcessContext {
    enum : std::uint32_t {
        kPlaying = 1u << 1, kCycleActive = 1u << 2, kRecording = 1u << 3, kSystemTimeValid = 1u << 8,
        kProjectTimeMusicValid = 1u << 9, kTempoValid = 1u << 10, kBarPositionValid = 1u << 11,
        kCycleValid = 1u << 12, kTimeSigValid = 1u << 13, kSmpteValid = 1u << 14, kClockValid = 1u << 15,
        kContTimeValid = 1u << 17, kChordValid = 1u << 18
    };
    std::uint32_t state;
    double sampleRate;
    std::int64_t projectTimeSamples;
    std::int64_t systemTime;
    std::int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    // Its 1 + 1 + 2 bytes fill offsets 88 to 91, so smpteOffsetSubframes follows at 92 with no
    // gap.
    Chord chord;
    std::int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    std::int32_t samplesToNextClock;
};

struct NoteOnEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float tuning;
    float velocity;
    std::int32_t length;
    std::int32_t noteId;
};

// Not a shortened NoteOnEvent: velocity is at byte 4 here but at 8 there, and noteId at 8 instead
// of 16. Reading the wrong union member therefore gives wrong values without any error.
struct NoteOffEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float velocity;
    std::int32_t noteId;
    float tuning;
};

struct DataEvent {
    std::uint32_t size;
    std::uint32_t type;
    // The bytes lie outside the event, so copying an Event copies only this address, and the data
    // must outlive each such copy.
    const std::uint8_t* bytes;
};

struct PolyPressureEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float pressure;
    std::int32_t noteId;
};

struct NoteExpressionTextEvent {
    std::uint32_t typeId;
    std::int32_t noteId;
    std::uint32_t textLen;
    // Aligned to byte 16 after three 32-bit fields, which makes this record 24 bytes, the largest
    // in the Event union and so the one that sets its size.
    const TChar* text;
};

struct LegacyMIDICCOutEvent {
    // Unsigned, unlike the fields after it, so that it can hold kAfterTouch (128) and kPitchBend
    // (129), which a signed byte cannot.
    std::uint8_t controlNumber;
    std::int8_t channel;
    std::int8_t value;
    std::int8_t value2;
};

// A tagged record: type names the union member that may be read. The values 4, 6 and 7 have no
// member here, so a reader should pass over such events.
struct Event {
    enum : std::uint16_t {
        kNoteOnEvent = 0, kNoteOffEvent = 1, kDataEvent = 2, kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4, kNoteExpressionTextEvent = 5, kChordEvent = 6, kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535
    };
    enum : std::uint16_t { kIsLive = 1 };
    std::int32_t busIndex;
    // Counted in samples from the start of the current block, not from the start of the project.
    std::int32_t sampleOffset;
    double ppqPosition;
    std::uint16_t flags;
    std::uint16_t type;
    // Some members hold pointers, so the union is aligned to eight: type ends at byte 20, and the
    // union starts at 24.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionTextEvent noteExpressionText;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// MIDI controller numbers of IMidiMapping beyond 0..127.
enum : std::int16_t { kAfterTouch = 128, kPitchBend = 129 };

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual std::int32_t getPointCount() = 0;
    // index runs from 0 to getPointCount() - 1. The offset and value come back through references,
    // so they should be used only when the result reports success.
    virtual tresult getPoint(std::int32_t index, std::int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(std::int32_t sampleOffset, ParamValue value, std::int32_t& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    virtual std::int32_t getParameterCount() = 0;
    // Takes a position in the list, not a ParamID; the parameter a queue belongs to is learned
    // from its getParameterId. The queue belongs to this object, so the caller does not release
    // it.
    virtual IParamValueQueue* getParameterData(std::int32_t index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, std::int32_t& index) = 0;
};

class IEventList : public FUnknown {
public:
    virtual std::int32_t getEventCount() = 0;
    virtual tresult getEvent(std::int32_t index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};

// Everything for one block. inputs and outputs point to arrays of numInputs and numOutputs buses,
// so with 32-bit samples, sample s of channel c on bus b is inputs[b].channelBuffers32[c][s], with
// s below numSamples.
struct ProcessData {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t numSamples;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    // Each array holds one entry per bus of its direction, with the count passed beside it.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns, SpeakerArrangement* outputs,
                                       std::int32_t numOuts) = 0;
    virtual tresult getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(std::int32_t symbolicSampleSize) = 0;
    virtual std::uint32_t getLatencySamples() = 0;
    // Called while the component is inactive, before setActive and setProcessing turn it on, so
    // that buffers can be sized for maxSamplesPerBlock outside the audio thread.
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    // Runs on the audio thread, where locks, allocation and file access can cause dropouts. A
    // block may have numSamples = 0 when it only delivers parameter changes.
    virtual tresult process(ProcessData& data) = 0;
    virtual std::uint32_t getTailSamples() = 0;
};

// --- controller ---------------------------------------------------------------------------------

struct ParameterInfo {
    enum : std::int32_t { kCanAutomate = 1 << 0, kIsReadOnly = 1 << 1, kIsProgramChange = 1 << 15 };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps between states, not of states: 0 is continuous, 1 is a switch, and 3
    // gives four states at the normalized values 0, 1/3, 2/3 and 1.
    std::int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    std::int32_t flags;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    std::int32_t programCount;
};

// Holds edges, not a size: left 100 and right 740 make a width of 640.
struct ViewRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Named by pointer in interfaces that come before its definition, for which this declaration is
// enough.
class IPlugView;

class IComponentHandler : public FUnknown {
public:
    // Single bits that can be combined in one restartComponent call: changed values together with
    // changed latency are 4 + 8 = 12.
    enum : std::int32_t {
        kReloadComponent = 1 << 0, kIoChanged = 1 << 1, kParamValuesChanged = 1 << 2, kLatencyChanged = 1 << 3,
        kParamTitlesChanged = 1 << 4, kMidiCCAssignmentChanged = 1 << 5, kNoteExpressionChanged = 1 << 6,
        kIoTitlesChanged = 1 << 7
    };
    // Opens an edit that performEdit may continue any number of times and endEdit closes, which
    // lets a host record one gesture as a unit. All three calls use the same id.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(std::int32_t flags) = 0;
};

// Derives from FUnknown and not from IComponentHandler, so a handler pointer cannot be cast to it;
// it has to be asked for with queryInterface.
class IComponentHandler2 : public FUnknown {
public:
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
};

class IComponentHandler3 : public FUnknown {
public:
    virtual void* createContextMenu(IPlugView* view, const ParamID* paramID) = 0;
};

class IUnitHandler : public FUnknown {
public:
    virtual tresult notifyUnitSelection(UnitID unitId) = 0;
    virtual tresult notifyProgramListChange(ProgramListID listId, std::int32_t programIndex) = 0;
};

class IEditController : public IPluginBase {
public:
    // Receives the state that the component wrote, so that the controller can match its parameters
    // to it. The controller's own data goes through setState and getState.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual std::int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(std::int32_t paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    // Values are exchanged in the range 0 to 1; the two methods above convert to and from the
    // parameter's plain units.
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};

class IMidiMapping : public FUnknown {
public:
    // Reports through the result whether a mapping exists; id is meaningful only on success.
    // Controller numbers go past 127 to cover kAfterTouch and kPitchBend.
    virtual tresult getMidiControllerAssignment(std::int32_t busIndex, std::int16_t channel,
                                                std::int16_t midiControllerNumber, ParamID& id) = 0;
};

// Mixes two ways of addressing: getUnitInfo and getProgramListInfo take positions, while the
// program methods take the ProgramListID found in those records. The two numbers need not be
// equal.
class IUnitInfo : public FUnknown {
public:
    virtual std::int32_t getUnitCount() = 0;
    virtual tresult getUnitInfo(std::int32_t unitIndex, UnitInfo& info) = 0;
    virtual std::int32_t getProgramListCount() = 0;
    virtual tresult getProgramListInfo(std::int32_t listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, std::int32_t programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, std::int32_t programIndex, const char* attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, std::int32_t programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, std::int32_t programIndex, std::int16_t midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(std::int32_t type, std::int32_t dir, std::int32_t busIndex, std::int32_t channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(std::int32_t listOrUnitId, std::int32_t programIndex, IBStream* data) = 0;
};

// --- editor ---------------------------------------------------------------------------------

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For kPlatformTypeX11, parent is the X11 window id carried in a pointer and must not be
    // dereferenced. Each successful call is matched by removed before the parent window goes away.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16_t key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16_t key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    // Yes is kResultTrue, which is zero, so using the result directly as a condition would turn
    // the answer round.
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
    // A request from the view to its host, which resizes the window and then reports the size back
    // through onSize.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(int fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;
};

// Lets an editor on Linux be driven by the host's event loop instead of a thread of its own;
// plug-ins get it by querying the IPlugFrame.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
    // Takes no descriptor, so a registration is found by the handler pointer alone. This must
    // happen before the handler is destroyed, or the loop could call a dead object.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

static_assert(sizeof(IID) == 16);
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(BusInfo) == 276);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(sizeof(AudioBusBuffers) == 24);
// The last field ends at byte 108; alignment to eight adds four bytes of padding.
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);
// 24 bytes before the union plus its largest member of 24.
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);
// Five 32-bit fields and four bytes of padding make 24, followed by seven pointers of eight bytes.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(sizeof(ParameterInfo) == 792);
// The id, three names of 256 bytes and stepCount take 4 + 768 + 4 = 776, already a multiple of
// eight, so no padding comes before the double.
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(sizeof(UnitInfo) == 268);
static_assert(sizeof(ProgramListInfo) == 264);
static_assert(sizeof(ViewRect) == 16);

// UTF-16 text of a plug-in to UTF-8, up to its terminating zero or max units.
std::string toUtf8(const TChar* text, std::size_t max = 128);
// UTF-8 text into a zero-terminated String128 (at most 127 units).
void toString128(const char* text, String128 out);

} // namespace kestro::vst3
