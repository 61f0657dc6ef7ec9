// The constant is computed off the render thread (parameter changes, audio
// context changes, media-pool notifications) and published in `constant` and
// `outputValue`; the render thread only compares and copies. The audio
// output is refilled only when its first sample differs from the value or
// the engine rewrote the block (a fade, mute, bypass), so a steady constant
// costs one comparison per block.

#include "modules/basic/Constant.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kestro {

namespace {
namespace constant_module {

constexpr const char* kChoices[Constant::ValueTypeCount] = {
    "Value",
    "Sample Rate",
    "1/Sample Rate",
    "Nyquist",
    "Buffer Size",
    "1/Buffer Size",
    "Pi",
    "Pi/2",
    "Pi/4",
    "2*Pi",
    "12th root of 2",
    "1/12th root of 2",
    "e",
    "FFT Delay",
    "Mediapool number of audio files",
    "Mediapool number of MIDI files",
    "Mediapool number of PVOC files",
    "FFT Size",
    "FFT Overlap",
};

bool validType(std::int32_t type) { return type >= 0 && type < Constant::ValueTypeCount; }

// The name the module takes for a value type other than a typed value: the
// choice, shortened where it is long.
const char* labelOf(std::int32_t type) {
    switch (type) {
    case Constant::TwoPi: return "2Pi";
    case Constant::AudioFileCount: return "Mediapool audio files";
    case Constant::MIDIFileCount: return "Mediapool MIDI files";
    case Constant::PVOCFileCount: return "Mediapool PVOC files";
    default: return kChoices[type];
    }
}

// Made once, at start: a long label made into a string at each rename would
// allocate there, and a linked "Value Type" renames on the render thread.
const std::array<std::string, Constant::ValueTypeCount> kRenameLabels = [] {
    std::array<std::string, Constant::ValueTypeCount> labels;
    for (std::int32_t type = 0; type < Constant::ValueTypeCount; ++type)
        labels[static_cast<std::size_t>(type)] = labelOf(type);
    return labels;
}();

const std::string& renameLabel(std::int32_t type) { return kRenameLabels[static_cast<std::size_t>(type)]; }

bool followsDSPInfo(std::int32_t type) {
    return (type >= Constant::SampleRate && type <= Constant::BufferSizeInverse) || type == Constant::FFTDelay ||
           type == Constant::FFTSize || type == Constant::FFTOverlap;
}


// NaN counts as unchanged, so a NaN constant is not sent again every block
// nor renamed again (over a name the user gave it) at every update.
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

constexpr OSCParameterMethod kMethods[] = {
    {.name = "constant_value_set",
     .help = "Set the constant value :\n[float|int]",
     .parameterId = Constant::ValueId,
     .accepts = OSCParameterMethod::AcceptInt | OSCParameterMethod::AcceptFloat | OSCParameterMethod::AcceptString},
    {.name = "constant_type_set",
     .help = "Set the constant type :\n[int]",
     .parameterId = Constant::ValueTypeId,
     .validInt = validType},
};

} // namespace constant_module
} // namespace

Constant::Constant(int discreteFlag)
    : TwinModule({.typeId = "com.kestro.Constant", .typeName = "Constant",
                  .ports = {.sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .oscMethods = constant_module::kMethods,
                  .discreteTypeId = "com.kestro.discrete.Constant", .discreteSampleMode = true},
                 discreteFlag != 0) {
    renderName_.reserve(kNameRoom);
    declare(ValueTypeId, ChoiceDecl{.name = "Value Type", .choices = constant_module::kChoices});
    declare(ValueId, NumberDecl{.name = "Value", .min = -kFloatRange, .max = kFloatRange, .precision = 9,
                                .gui = GuiTextBox, .userRange = UserRange{-1e8, 1e8}});
    // The counts start from the files the pool holds now; the pool reports
    // the ones that come and go.
    MediaPool& pool = MediaPool::instance();
    audioFileCount = static_cast<std::int32_t>(pool.audioFileNames.size());
    midiFileCount = static_cast<std::int32_t>(pool.midiFileNames.size());
    pvocFileCount = static_cast<std::int32_t>(pool.pvocFileNames.size());
    for (int kind : {kMediaAudio, kMediaMIDI, kMediaPVOC})
        pool.addUser(this, kind);
}

Constant::~Constant() {
    // A pool released before its users has nothing to forget.
    if (MediaPool* pool = MediaPool::get())
        for (int kind : {kMediaAudio, kMediaMIDI, kMediaPVOC})
            pool->removeUser(this, kind);
}

double Constant::fftDelay(std::uint32_t fftSize, std::uint32_t overlap) {
    static constexpr std::uint32_t kOverlaps[] = {1, 2, 4, 8, 16};
    // Rows by FFT size 512 ... 16384; 3850 at 4096 / 16 is intended.
    static constexpr double kDelays[][5] = {
        {512, 256, 384, 448, 480},
        {1024, 512, 768, 896, 960},
        {2048, 2048, 1536, 1792, 1920},
        {4096, 4096, 4096, 3584, 3850},
        {8192, 8192, 8192, 8192, 7680},
        {16384, 16384, 16384, 16384, 16384},
    };
    for (std::size_t row = 0; row < 6; ++row) {
        if (fftSize != (512u << row))
            continue;
        for (std::size_t column = 0; column < 5; ++column)
            if (overlap == kOverlaps[column])
                return kDelays[row][column];
        return 0.0;
    }
    return 0.0;
}

double Constant::valueOfType(std::int32_t type) {
    const DSPInfo* info = getDSPInfo();
    if (constant_module::followsDSPInfo(type) && !info)
        return 0.0;  // not initialised yet; init reports every parameter again
    switch (type) {
    case TypedValue: return value<double>(ValueId);
    case SampleRate: return info->sampleRate;
    case SamplePeriod: return info->samplePeriod;
    case Nyquist: return info->nyquist;
    case BufferSize: return info->blockSize;
    case BufferSizeInverse: return 1.0 / info->blockSize;
    case Pi: return 3.141592653589793;
    case HalfPi: return 1.5707963267948966;
    case QuarterPi: return 0.7853981633974483;
    case TwoPi: return 6.283185307179586;
    case SemitoneRatio: return 1.0594630943592953;
    case InverseSemitoneRatio: return 0.9438743126816934;
    case Euler: return 2.718281828459045;
    case FFTDelay: return fftDelay(info->fftSize, info->fftOverlap);
    case AudioFileCount: return audioFileCount;
    case MIDIFileCount: return midiFileCount;
    case PVOCFileCount: return pvocFileCount;
    case FFTSize: return info->fftSize;
    case FFTOverlap: return info->fftOverlap;
    default: return 0.0;
    }
}

void Constant::announceValue() {
    if (Parameter* number = getParameter(ValueId))
        fireParameterUpdate(number, true);
}

void Constant::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    Parameter* number = getParameter(ValueId);
    if (id == ValueTypeId || id == ParamAllChanged) {
        const std::int32_t type = value<std::int32_t>(ValueTypeId);
        valueType.store(type, std::memory_order_relaxed);
        const double v = valueOfType(type);
        constant.store(v, std::memory_order_relaxed);
        if (number)
            setParameter(number, v);
        if (id == ValueTypeId) {
            announceValue();
            if (type == TypedValue)
                renameToNumber(v);
            else if (constant_module::validType(type))
                setName(constant_module::renameLabel(type));
        }
    } else if (id == ValueId) {
        const double old = constant.load(std::memory_order_relaxed);
        if (valueType.load(std::memory_order_relaxed) != TypedValue) {
            // The field always shows the constant in force.
            if (number)
                setParameter(number, old);
        } else {
            const double v = value<double>(ValueId);
            if (!constant_module::sameValue(v, old)) {
                constant.store(v, std::memory_order_relaxed);
                renameToNumber(v);
            }
        }
    }
    outputValue.store(constant.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// A number's text may outgrow a string's own room ("-12345678.500000",
// "9.9999999999999995e-08"): on the render thread, where a linked "Value"
// renames, it is written into room made at construction.
void Constant::renameToNumber(double v) {
    if (TraceLog::isRenderThread()) {
        KDoubleToString(renderName_, false, v);
        setName(renderName_);
        return;
    }
    std::string text;
    KDoubleToString(text, false, v);
    setName(text);
}

void Constant::dspInfoChanged() {
    const std::int32_t type = valueType.load(std::memory_order_relaxed);
    if (constant_module::followsDSPInfo(type)) {
        const double v = valueOfType(type);
        constant.store(v, std::memory_order_relaxed);
        if (Parameter* number = getParameter(ValueId)) {
            setParameter(number, v);
            announceValue();
        }
    }
    outputValue.store(constant.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void Constant::countFile(std::int32_t kind, std::int32_t change) {
    std::int32_t* counts[] = {&audioFileCount, &midiFileCount, &pvocFileCount};
    if (kind >= 0 && kind < 3) {
        *counts[kind] += change;
        if (valueType.load(std::memory_order_relaxed) == AudioFileCount + kind) {
            constant.store(*counts[kind], std::memory_order_relaxed);
            if (Parameter* number = getParameter(ValueId)) {
                setParameter(number, *counts[kind]);
                announceValue();
            }
        }
    }
    outputValue.store(constant.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void Constant::fileAdded(const std::string&, const std::string&, std::int32_t kind) { countFile(kind, 1); }

void Constant::fileRemoved(const std::string&, const std::string&, std::int32_t kind) { countFile(kind, -1); }

void Constant::mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) {
    fileAdded(path, shortcut, kind);
}

void Constant::mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) {
    fileRemoved(path, shortcut, kind);
}

void Constant::processAudio() {
    const Sample v = static_cast<Sample>(outputValue.load(std::memory_order_relaxed));
    Sample* out = sampleOut[ValueOut];
    // Still holding the value from an earlier block, unless this block
    // reaches past the samples a shorter one wrote.
    const std::int32_t n = dspInfo->bufferSize;
    if (out[0] != v || n > framesWritten_) {
        std::fill(out, out + n, v);
        framesWritten_ = n;
    }
    // Outside plain processing (a fade, mute, bypass) the engine rewrites
    // the block after this: the next one cannot take it for the value.
    if (requestedMode != ModeProcess || settledMode != ModeProcess)
        framesWritten_ = 0;
}

void Constant::processAudioSample() {
    sampleOutValues[ValueOut] = static_cast<Sample>(constant.load(std::memory_order_relaxed));
}

#if VORBEL_HAS_DISCRETE
void Constant::sendIfChanged(std::uint32_t offset) {
    const double v = constant.load(std::memory_order_relaxed);
    if (constant_module::sameValue(v, lastSentValue.load(std::memory_order_relaxed)))
        return;
    emitValue(ValueOut, offset, v);
    lastSentValue.store(v, std::memory_order_relaxed);
}

void Constant::processDiscrete() { sendIfChanged(0); }

void Constant::processDiscreteSample() {
    // One-sample pulls leave the event outputs to the module.
    discreteOut[ValueOut].clear();
    sendIfChanged(0);
}
#endif

void Constant::stop() {
    Vorbel::stop();
    lastSentValue.store(kNothingSent, std::memory_order_relaxed);
}

void Constant::connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) {
    Vorbel::connectionStateChanged(direction, channelId, disconnected);
    // The next consumer gets the value in its first block.
    if (direction == DirectionOutput && disconnected != 0)
        lastSentValue.store(kNothingSent, std::memory_order_relaxed);
}

} // namespace kestro
