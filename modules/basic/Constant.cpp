// The constant is computed off the render thread (parameter changes, audio
// context changes, media-pool notifications) and published in `value` and
// `outputValue`; the render thread only compares and copies. The audio
// output is refilled only when its first sample differs from the value, so a
// steady constant costs one comparison per block.

#include "modules/basic/Constant.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"

#include <cmath>
#include <cstddef>
#include <memory>

namespace kestro {

namespace {

constexpr float kFloatLimit = std::numeric_limits<float>::max();

const char* const kChoices[Constant::ValueTypeCount] = {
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

// The first entry is unused: a typed value is named after itself.
const char* const kRenameLabels[Constant::ValueTypeCount] = {
    "",
    "Sample Rate",
    "1/Sample Rate",
    "Nyquist",
    "Buffer Size",
    "1/Buffer Size",
    "Pi",
    "Pi/2",
    "Pi/4",
    "2Pi",
    "12th root of 2",
    "1/12th root of 2",
    "e",
    "FFT Delay",
    "Mediapool audio files",
    "Mediapool MIDI files",
    "Mediapool PVOC files",
    "FFT Size",
    "FFT Overlap",
};

bool validType(std::int32_t type) { return type >= 0 && type < Constant::ValueTypeCount; }

bool followsDSPInfo(std::int32_t type) {
    return (type >= Constant::SampleRate && type <= Constant::BufferSizeInverse) || type == Constant::FFTDelay ||
           type == Constant::FFTSize || type == Constant::FFTOverlap;
}

std::string numberName(double v) {
    std::string text;
    KDoubleToString(text, false, v);
    return text;
}

std::int32_t integerValue(Parameter* p) {
    std::int32_t v = 0;
    if (p)
        p->getValue(v);
    return v;
}

double doubleValue(Parameter* p) {
    double v = 0.0;
    if (p)
        p->getValue(v);
    return v;
}

std::string lastAddressPart(const std::string& address) {
    const std::size_t slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

#if VORBEL_HAS_DISCRETE
// NaN counts as unchanged, so a NaN constant is not sent again every block.
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
#endif

} // namespace

Constant::Constant(int discreteFlag) : discrete(kHasDiscrete && discreteFlag != 0 ? 1 : 0) {
    typeName = "Constant";
    if (discrete) {
        setTypeId("com.kestro.discrete.Constant");
#if VORBEL_HAS_DISCRETE
        discreteOutCount = 1;
#endif
    } else {
        setTypeId("com.kestro.Constant");
        sampleOutCount = 1;
    }

    auto type = std::make_unique<Parameter>(this, 0, "Value Type", GuiChoice, true, 0.0, 0.0, 18.0, 1.0,
                                            std::string(), 0, CurveLinear, std::string());
    type->addChoices(ChoiceList(std::begin(kChoices), std::end(kChoices)));
    addParameter(std::move(type));
    auto number = std::make_unique<Parameter>(this, 1, "Value", GuiTextBox, true, 0.0, -double(kFloatLimit),
                                              double(kFloatLimit), 0.01, std::string(), 9, CurveLinear, std::string());
    number->setUserMin(-1e8);
    number->setUserMax(1e8);
    number->setDefaultUserRange(-1e8, 1e8);
    addParameter(std::move(number));

    // The media pool reports its files through fileAdded and fileRemoved;
    // the counts start from an empty pool.
    capabilities |= CapSampleMode;
}

Constant::~Constant() = default;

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
    if (followsDSPInfo(type) && !info)
        return 0.0;  // not initialised yet; init reports every parameter again
    switch (type) {
    case TypedValue: return doubleValue(getParameter(1));
    case SampleRate: return info->sampleRate;
    case SamplePeriod: return info->samplePeriod;
    case Nyquist: return info->nyquist;
    case BufferSize: return info->bufferSize;
    case BufferSizeInverse: return info->bufferSizeInverse;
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
    if (Parameter* number = getParameter(1))
        fireParameterUpdate(number, true);
}

void Constant::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    Parameter* number = getParameter(1);
    if (id == 0 || id == ParamAllChanged) {
        const std::int32_t type = integerValue(getParameter(0));
        valueType.store(type, std::memory_order_relaxed);
        const double v = valueOfType(type);
        value.store(v, std::memory_order_relaxed);
        if (number)
            setParameter(number, v);
        if (id == 0) {
            announceValue();
            if (type == TypedValue)
                setName(numberName(v));
            else if (validType(type))
                setName(kRenameLabels[type]);
        }
    } else if (id == 1) {
        const double old = value.load(std::memory_order_relaxed);
        if (valueType.load(std::memory_order_relaxed) != TypedValue) {
            // The field always shows the constant in force.
            if (number)
                setParameter(number, old);
        } else {
            const double v = doubleValue(number);
            if (v != old) {
                value.store(v, std::memory_order_relaxed);
                setName(numberName(v));
            }
        }
    }
    outputValue.store(value.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void Constant::dspInfoChanged() {
    const std::int32_t type = valueType.load(std::memory_order_relaxed);
    if (followsDSPInfo(type)) {
        const double v = valueOfType(type);
        value.store(v, std::memory_order_relaxed);
        if (Parameter* number = getParameter(1)) {
            setParameter(number, v);
            announceValue();
        }
    }
    outputValue.store(value.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void Constant::countFile(std::int32_t kind, std::int32_t change) {
    std::int32_t* counts[] = {&audioFileCount, &midiFileCount, &pvocFileCount};
    if (kind >= 0 && kind < 3) {
        *counts[kind] += change;
        if (valueType.load(std::memory_order_relaxed) == AudioFileCount + kind) {
            value.store(*counts[kind], std::memory_order_relaxed);
            if (Parameter* number = getParameter(1)) {
                setParameter(number, *counts[kind]);
                announceValue();
            }
        }
    }
    outputValue.store(value.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void Constant::fileAdded(const std::string&, const std::string&, std::int32_t kind) { countFile(kind, 1); }

void Constant::fileRemoved(const std::string&, const std::string&, std::int32_t kind) { countFile(kind, -1); }

void Constant::sendIfChanged(std::uint32_t offset) {
#if VORBEL_HAS_DISCRETE
    const double v = value.load(std::memory_order_relaxed);
    if (sameValue(v, lastSentValue.load(std::memory_order_relaxed)))
        return;
    DiscreteEvent event;
    event.offset = offset;
    event.value = v;
    discreteOut[0].push_back(event);
    lastSentValue.store(v, std::memory_order_relaxed);
#endif
}

void Constant::process() {
    if (discrete) {
        sendIfChanged(0);
        return;
    }
    const Sample v = static_cast<Sample>(outputValue.load(std::memory_order_relaxed));
    Sample* out = sampleOut[0];
    if (out[0] == v)
        return;  // still holds the value from an earlier block
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = v;
}

void Constant::processSample() {
    if (!discrete) {
        sampleOutValues[0] = static_cast<Sample>(value.load(std::memory_order_relaxed));
        return;
    }
#if VORBEL_HAS_DISCRETE
    // One-sample pulls leave the event outputs to the module.
    discreteOut[0].clear();
    sendIfChanged(0);
#endif
}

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

void Constant::getOSCMethods(std::vector<std::string>& names) {
    Vorbel::getOSCMethods(names);
    names.push_back("constant_value_set");
    names.push_back("constant_type_set");
}

bool Constant::getOSCMethodHelp(const std::string& method, std::string& help) {
    if (Vorbel::getOSCMethodHelp(method, help))
        return true;
    if (method == "constant_value_set") {
        help = "Set the constant value :\n[float|int]";
        return true;
    }
    if (method == "constant_type_set") {
        help = "Set the constant type :\n[int]";
        return true;
    }
    return false;
}

void Constant::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    const std::string method = lastAddressPart(address);
    if (method == "constant_value_set") {
        Parameter* number = getParameter(1);
        if (arguments.empty() || !number)
            return;
        const OSCArgument& a = arguments[0];
        switch (a.type) {
        case OSCArgument::Int32: setParameter(number, a.intValue); break;
        case OSCArgument::Float: setParameter(number, a.floatValue); break;
        case OSCArgument::String: setParameter(number, a.stringValue); break;
        default: return;
        }
        fireParameterUpdate(number, true);
    } else if (method == "constant_type_set") {
        Parameter* type = getParameter(0);
        if (arguments.empty() || !type || arguments[0].type != OSCArgument::Int32 || !validType(arguments[0].intValue))
            return;
        setParameter(type, arguments[0].intValue);
        fireParameterUpdate(type, true);
    } else {
        Vorbel::handleOSCMessage(address, arguments);
    }
}

} // namespace kestro
