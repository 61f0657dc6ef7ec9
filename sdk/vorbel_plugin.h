/*
 * vorbel_plugin.h - the plug-in interface of Vorbel, for module types
 * written outside it.
 *
 * A plug-in is a bundle folder X.bundle whose executable is
 * X.bundle/Contents/x86_64-linux/X.so, placed anywhere below the "plugins"
 * folder of the folder the configuration key "Application.baseDir" names.
 * The executable exports four C functions with plain names:
 *
 *   uint64_t    getNumVorbels(void);
 *   int32_t     fillVorbelInfo(uint64_t index, PlugInfoStrings* info);
 *   PlugObject* newInstance(const char* typeId, PlugHost* host);
 *   void        deleteInstance(PlugObject* object);
 *
 * The catalogue is read at start-up (getNumVorbels, then fillVorbelInfo
 * for each index; 0 means success) and the executable unloaded again.
 * A module of one of its types loads it once more and calls newInstance.
 *
 * Creation order: plugSetHostInfo; the eight port counts (opcodes 2 to 9);
 * plugGetInputNames, plugGetOutputNames; plugGetParameterInfo twice (the
 * count, then the array), plugGetListItemNames for each list parameter;
 * plugInit (write 0 to refuse); the layout's stored values, each followed
 * by plugParameterChanged; plugCanDo 4 and 2; plugGetNumColumns; then
 * plugParameterChanged for every id of 0 or above, ascending.
 *
 * Buffers: every buffer handed over is the host's, valid during the call
 * only, unless said otherwise. Texts the host reads are read up to their
 * NUL or to the end of their field, whichever comes first. The host reads
 * no more entries than it handed over room for: a count raised above what
 * it gave is read as what it gave.
 *
 * Threads: the host takes no lock around any call. process runs on the
 * render thread (it must not block or allocate); the rest on the threads
 * that build, load, save or change the layout; host callbacks may be made
 * from any of them, and from inside any dispatcher call. A plug-in guards
 * its own shared state.
 *
 * All records are little-endian x86-64 with natural alignment; the sizes
 * and offsets below are fixed and checked at compile time.
 */

#ifndef VORBEL_PLUGIN_H
#define VORBEL_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define VORBEL_PLUGIN_ASSERT(condition, text) static_assert(condition, text)
#else
#define VORBEL_PLUGIN_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* Lengths of the fixed text fields, terminating NUL included. */
#define PLUG_INFO_STRING_SIZE 512
#define PLUG_NAME_SIZE 128
#define PLUG_TEXT_SIZE 1024
/* The buffer hostGetParameterText writes into: at most 1023 characters
 * and the NUL. */
#define PLUG_PARAMETER_TEXT_SIZE 1024
/* Events of one MIDI port in one block. */
#define PLUG_MAX_EVENTS 512
/* Channel pointers of a media-pool file. */
#define PLUG_MEDIA_CHANNELS 32

/* One module type of the bundle, filled by fillVorbelInfo. The host sets
 * the first byte of each string to 0 beforehand. */
typedef struct PlugInfoStrings {
    char typeId[PLUG_INFO_STRING_SIZE];      /* the key modules are created and saved under */
    char displayName[PLUG_INFO_STRING_SIZE];
    char palettePath[PLUG_INFO_STRING_SIZE]; /* category names, each ended by a TAB */
} PlugInfoStrings;

struct PlugHost;

/* The host callback; index is a parameter id where one is needed. */
typedef void (*PlugHostCallback)(struct PlugHost* host, int32_t opcode, int64_t index, void* p);

/* The module's record, alive as long as the instance. */
typedef struct PlugHost {
    PlugHostCallback callback;
    void* module; /* the host's own; not for the plug-in */
} PlugHost;

struct PlugObject;
struct PlugMIDIBuffer;
struct PlugSyncInfo;

/* Returns a value the host never uses. */
typedef int64_t (*PlugDispatcher)(struct PlugObject* object, int32_t opcode, void* a, void* b);

/* audioIn/audioOut: one block of floats per port; midiIn/midiOut: one
 * buffer per port; the spectral arrays: [port][frame] -> FFT-bins floats.
 * Each array is null when its port count is 0. syncIn: the transport of
 * the followed source, or null; syncOut: the module's own record. */
typedef void (*PlugProcess)(struct PlugObject* object, float** audioIn, float** audioOut,
                            struct PlugMIDIBuffer* midiIn, struct PlugMIDIBuffer* midiOut, float*** frequencyIn,
                            float*** frequencyOut, float*** magnitudeIn, float*** magnitudeOut,
                            struct PlugSyncInfo* syncIn, struct PlugSyncInfo* syncOut);

/* Allocated and owned by the plug-in. */
typedef struct PlugObject {
    void* user; /* never read by the host */
    PlugDispatcher dispatcher;
    PlugProcess process;
} PlugObject;

/* The DSP context, valid during plugSetHostInfo. */
typedef struct PlugHostInfo {
    double sampleRate;
    int64_t sampleRateInt;
    double samplePeriod;      /* 1 / sampleRate */
    int64_t blockSize;        /* frames of every process call */
    double blockDuration;     /* seconds */
    double blockSizeInverse;
    double nyquist;
    int64_t fadeLength;       /* frames of the 6 ms fade */
    int64_t fftSize;
    int64_t fftBins;          /* fftSize / 2 */
    int64_t fftOverlap;
    int64_t framesPerBlock;   /* spectral frames of one block */
    uint8_t hasMMX;           /* the four are 0 for blocks below 4 */
    uint8_t hasSSE;
    uint8_t hasSSE2;
    uint8_t hasSSE3;
    uint8_t zero;
    uint8_t padding[3];
} PlugHostInfo;

/* Parameter types. */
enum {
    plugParameterNumber = 0,
    plugParameterText = 1,
    plugParameterOnOff = 2,
    plugParameterList = 3,
    plugParameterMediaFile = 4
};

/* Control kinds of the module window. */
enum {
    plugControlNone = 0,
    plugControlSlider = 1,
    plugControlCheckBox = 2,
    plugControlChoice = 3,
    plugControlTextBox = 4,
    plugControlTextArea = 5,
    plugControlButton = 6,
    plugControlMediaPool = 7,
    plugControlLabel = 8,
    plugControlLED = 9
};

/* Scaling curves of number parameters. */
enum { plugCurveLinear = 0, plugCurveQuadratic = 1, plugCurveCubic = 2, plugCurveCubicGain = 3 };

typedef struct PlugNumberValue {
    double defaultValue;
    char unit[PLUG_NAME_SIZE];
    int32_t precision; /* decimals shown */
    int32_t padding;
    double minimum;
    double maximum;
    int32_t curve;
} PlugNumberValue;

typedef struct PlugOnOffValue {
    int32_t defaultValue; /* 1 = on */
    int32_t strict;       /* 1: on only above 0.9999 instead of above 0.5 */
} PlugOnOffValue;

typedef struct PlugListValue {
    int32_t defaultIndex;
    int32_t itemCount;
} PlugListValue;

/* One parameter, filled by plugGetParameterInfo. The host presets id 0, an
 * empty name, type 0, control 0, exported 0, saveable 1. Ids below 0 are
 * the module's own. */
typedef struct PlugParameterInfo {
    int64_t id; /* the low 32 bits are used */
    char name[PLUG_NAME_SIZE];
    int32_t type;
    int32_t control;
    int32_t exported;
    int32_t saveable;
    union {
        PlugNumberValue number;
        char defaultText[PLUG_TEXT_SIZE];
        PlugOnOffValue onOff;
        PlugListValue list;
        char raw[PLUG_TEXT_SIZE];
    } value;
} PlugParameterInfo;

typedef struct PlugMIDIEvent {
    uint8_t status; /* events without a status byte (below 0x80) are dropped */
    uint8_t data1;
    uint8_t data2;
    uint8_t extra;  /* passed through unchanged */
    int32_t offset; /* frames from the block start: 0 to block size - 1 */
    float cents;    /* deviation */
} PlugMIDIEvent;

/* The events of one MIDI port in one block, in offset order. The host
 * never clears an output count: write it in every call. */
typedef struct PlugMIDIBuffer {
    int64_t count; /* 0 to PLUG_MAX_EVENTS */
    PlugMIDIEvent events[PLUG_MAX_EVENTS];
} PlugMIDIBuffer;

/* Transport, in and out alike. */
typedef struct PlugSyncInfo {
    double samplePosition;
    double sampleRate;
    double hostTimeNanos;
    double quarterNotes;      /* block start */
    double tempo;             /* beats per minute */
    double lastBarStart;      /* quarter notes */
    double cycleStart;
    double cycleEnd;
    int64_t numerator;
    int64_t denominator;
    int64_t reserved;         /* passed through both ways */
    int64_t barStartOffset;   /* frames to a bar start in the block */
    uint8_t playing;
    uint8_t looping;
    uint8_t transportChanged;
    uint8_t padding[5];
} PlugSyncInfo;

/* A file of the media pool, filled by hostGetMediaFileInfo. The channel
 * data are the pool's own arrays of the host's sample type (double in the
 * 64-bit build, float in the 32-bit one): read them, never free them. */
typedef struct PlugMediaFileInfo {
    char name[PLUG_NAME_SIZE];   /* in: the media-pool name */
    char path[PLUG_TEXT_SIZE];   /* out: full path, or empty when not found */
    int32_t channels;            /* out: at most 64 */
    int32_t padding;
    int64_t frames;
    int64_t sampleRate;
    const void* channelData[PLUG_MEDIA_CHANNELS]; /* null beyond the channel count */
} PlugMediaFileInfo;

/* Dispatcher opcodes (a, b). */
enum {
    plugInit = 0,                    /* int32* answer preset to 1 (null after a DSP change), - */
    plugSetHostInfo = 1,             /* PlugHostInfo*, - */
    plugGetNumAudioInputs = 2,       /* -, int64* (one int64 for all eight: answer each) */
    plugGetNumAudioOutputs = 3,
    plugGetNumMIDIInputs = 4,
    plugGetNumMIDIOutputs = 5,
    plugGetNumFrequencyInputs = 6,
    plugGetNumFrequencyOutputs = 7,
    plugGetNumMagnitudeInputs = 8,
    plugGetNumMagnitudeOutputs = 9,
    plugGetInputNames = 10,          /* n x 128-byte slots (audio, MIDI, frequency, magnitude), int64* n */
    plugGetOutputNames = 11,
    plugGetParameterInfo = 12,       /* null then PlugParameterInfo[count], int64* count */
    plugCanDo = 13,                  /* int32* answer preset to 0, int64* code */
    plugParameterChanged = 14,       /* -, int64* id */
    plugStart = 15,
    plugStop = 16,
    plugSetChunk = 17,               /* bytes, int64* length */
    plugGetChunk = 18,               /* void** (the plug-in's, copied at once), int64* length */
    plugGetListItemNames = 19,       /* count x 128-byte slots, int64* parameter id */
    plugIdle = 20,
    plugGetNumColumns = 21           /* -, int64* preset to 1 */
};

/* plugCanDo codes. */
enum { plugCanDoSyncSource = 2, plugCanDoFollowSync = 4 };

/* Host callback opcodes (index, p). */
enum {
    hostGetParameterValue = 0,     /* id, double* */
    hostGetParameterText = 1,      /* id, char[PLUG_PARAMETER_TEXT_SIZE] */
    hostGetParameterInt = 2,       /* id, int32* */
    hostSetParameterValue = 3,     /* id, double* */
    hostSetParameterText = 4,      /* id, NUL-terminated text */
    hostSetParameterInt = 5,       /* id, int32* */
    hostSetParameterEditable = 6,  /* id, int32* (1 editable) */
    hostGetMediaFileInfo = 7,      /* id of a media-file parameter, PlugMediaFileInfo* */
    hostUpdatePortNames = 8,
    hostSetModuleName = 9,         /* -, NUL-terminated text */
    hostSetParameterUserRange = 10 /* id, double[2]: minimum, maximum */
};

typedef uint64_t (*PlugGetNumVorbels)(void);
typedef int32_t (*PlugFillVorbelInfo)(uint64_t index, PlugInfoStrings* info);
typedef PlugObject* (*PlugNewInstance)(const char* typeId, PlugHost* host);
typedef void (*PlugDeleteInstance)(PlugObject* object);

VORBEL_PLUGIN_ASSERT(sizeof(PlugInfoStrings) == 1536, "PlugInfoStrings");
VORBEL_PLUGIN_ASSERT(offsetof(PlugInfoStrings, displayName) == 512, "PlugInfoStrings.displayName");
VORBEL_PLUGIN_ASSERT(offsetof(PlugInfoStrings, palettePath) == 1024, "PlugInfoStrings.palettePath");
VORBEL_PLUGIN_ASSERT(sizeof(PlugHost) == 16, "PlugHost");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHost, module) == 8, "PlugHost.module");
VORBEL_PLUGIN_ASSERT(sizeof(PlugObject) == 24, "PlugObject");
VORBEL_PLUGIN_ASSERT(offsetof(PlugObject, dispatcher) == 8, "PlugObject.dispatcher");
VORBEL_PLUGIN_ASSERT(offsetof(PlugObject, process) == 16, "PlugObject.process");
VORBEL_PLUGIN_ASSERT(sizeof(PlugHostInfo) == 104, "PlugHostInfo");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, sampleRateInt) == 8, "PlugHostInfo.sampleRateInt");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, samplePeriod) == 16, "PlugHostInfo.samplePeriod");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, blockSize) == 24, "PlugHostInfo.blockSize");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, blockDuration) == 32, "PlugHostInfo.blockDuration");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, blockSizeInverse) == 40, "PlugHostInfo.blockSizeInverse");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, nyquist) == 48, "PlugHostInfo.nyquist");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, fadeLength) == 56, "PlugHostInfo.fadeLength");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, fftSize) == 64, "PlugHostInfo.fftSize");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, fftBins) == 72, "PlugHostInfo.fftBins");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, fftOverlap) == 80, "PlugHostInfo.fftOverlap");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, framesPerBlock) == 88, "PlugHostInfo.framesPerBlock");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, hasMMX) == 96, "PlugHostInfo.hasMMX");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, hasSSE3) == 99, "PlugHostInfo.hasSSE3");
VORBEL_PLUGIN_ASSERT(offsetof(PlugHostInfo, zero) == 100, "PlugHostInfo.zero");
VORBEL_PLUGIN_ASSERT(sizeof(PlugParameterInfo) == 1176, "PlugParameterInfo");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, name) == 8, "PlugParameterInfo.name");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, type) == 136, "PlugParameterInfo.type");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, control) == 140, "PlugParameterInfo.control");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, exported) == 144, "PlugParameterInfo.exported");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, saveable) == 148, "PlugParameterInfo.saveable");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, value) == 152, "PlugParameterInfo.value");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, value.number.unit) == 160, "PlugNumberValue.unit");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, value.number.precision) == 288, "PlugNumberValue.precision");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, value.number.minimum) == 296, "PlugNumberValue.minimum");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, value.number.maximum) == 304, "PlugNumberValue.maximum");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, value.number.curve) == 312, "PlugNumberValue.curve");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, value.onOff.strict) == 156, "PlugOnOffValue.strict");
VORBEL_PLUGIN_ASSERT(offsetof(PlugParameterInfo, value.list.itemCount) == 156, "PlugListValue.itemCount");
VORBEL_PLUGIN_ASSERT(sizeof(PlugMIDIEvent) == 12, "PlugMIDIEvent");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMIDIEvent, extra) == 3, "PlugMIDIEvent.extra");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMIDIEvent, offset) == 4, "PlugMIDIEvent.offset");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMIDIEvent, cents) == 8, "PlugMIDIEvent.cents");
VORBEL_PLUGIN_ASSERT(sizeof(PlugMIDIBuffer) == 6152, "PlugMIDIBuffer");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMIDIBuffer, events) == 8, "PlugMIDIBuffer.events");
VORBEL_PLUGIN_ASSERT(sizeof(PlugSyncInfo) == 104, "PlugSyncInfo");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, sampleRate) == 8, "PlugSyncInfo.sampleRate");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, hostTimeNanos) == 16, "PlugSyncInfo.hostTimeNanos");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, quarterNotes) == 24, "PlugSyncInfo.quarterNotes");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, tempo) == 32, "PlugSyncInfo.tempo");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, lastBarStart) == 40, "PlugSyncInfo.lastBarStart");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, cycleStart) == 48, "PlugSyncInfo.cycleStart");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, cycleEnd) == 56, "PlugSyncInfo.cycleEnd");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, numerator) == 64, "PlugSyncInfo.numerator");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, denominator) == 72, "PlugSyncInfo.denominator");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, reserved) == 80, "PlugSyncInfo.reserved");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, barStartOffset) == 88, "PlugSyncInfo.barStartOffset");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, playing) == 96, "PlugSyncInfo.playing");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, looping) == 97, "PlugSyncInfo.looping");
VORBEL_PLUGIN_ASSERT(offsetof(PlugSyncInfo, transportChanged) == 98, "PlugSyncInfo.transportChanged");
VORBEL_PLUGIN_ASSERT(sizeof(PlugMediaFileInfo) == 1432, "PlugMediaFileInfo");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMediaFileInfo, path) == 128, "PlugMediaFileInfo.path");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMediaFileInfo, channels) == 1152, "PlugMediaFileInfo.channels");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMediaFileInfo, frames) == 1160, "PlugMediaFileInfo.frames");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMediaFileInfo, sampleRate) == 1168, "PlugMediaFileInfo.sampleRate");
VORBEL_PLUGIN_ASSERT(offsetof(PlugMediaFileInfo, channelData) == 1176, "PlugMediaFileInfo.channelData");

#ifdef __cplusplus
}
#endif

#endif
