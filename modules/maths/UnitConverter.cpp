// Each conversion is a plain function of a double and the two rate factors.
// The block form runs one loop per conversion, instantiated from a template;
// the one-sample and discrete forms call functions from tables of their own,
// which differ from the block table only where the forms differ.

#include "modules/maths/UnitConverter.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/poly/VoiceAllocator.h"
#include "modules/maths/IntegerConversion.h"
#include "modules/maths/OperationChoice.h"
#include "modules/maths/ValueEvents.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace kestro {

namespace {
namespace unitconv {

// Factors derived from the sample rate: at 48000 Hz samplesPerMs is 48 and msPerSample about
// 0.0208.
struct Rates {
    double samplesPerMs = 0.0;
    double msPerSample = 0.0;
};

// Computed afresh in every processing call, so a new sample rate needs no handling of its own.
Rates ratesOf(const DSPInfo& info) { return {info.sampleRate * 0.001, (1.0 / info.sampleRate) * 1000.0}; }

using Function = double (*)(double, const Rates&);

// The result is not rounded to a whole sample: at 44100 Hz, 2.5 ms gives 110.25.
double msToSamples(double x, const Rates& r) { return x * r.samplesPerMs; }
double samplesToMs(double x, const Rates& r) { return x * r.msPerSample; }
// Serves both directions, since 1000 / x is its own inverse: 50 Hz gives 20 ms and 20 ms gives 50
// Hz. The sign is dropped, and 0 gives 0 instead of infinity.
double period(double x, const Rates&) { return x == 0.0 ? 0.0 : 1000.0 / std::fabs(x); }
// Multiplying by 0.05 divides by 20, the amplitude scale: -20 dB gives 0.1. The block form uses
// pow and the others exp10, so the last digits may differ.
double dbToLinearPower(double x, const Rates&) { return std::pow(10.0, x * 0.05); }
double dbToLinear(double x, const Rates&) { return exp10(x * 0.05); }
// In the block form 0 gives minus infinity and negative values give NaN.
double linearToDbUnguarded(double x, const Rates&) { return 20.0 * std::log10(x); }
// 0, negative values and NaN all fail the test and give the lowest finite double, so no infinity
// or NaN comes from them.
double linearToDb(double x, const Rates&) {
    return x > 0.0 ? 20.0 * std::log10(x) : -std::numeric_limits<double>::max();
}
// The note is x truncated toward zero; the bounds keep NaN and every value
// outside the table from an integer conversion.
double noteFrequencyFrom(double x, double lowest) {
    // With lowest at -1, an input of -0.5 still truncates to note 0, and 127.9 to note 127; 128
    // gives 0.
    return (x >= lowest && x > -1.0 && x < 128.0) ? static_cast<double>(noteFrequency(static_cast<std::int32_t>(x)))
                                                  : 0.0;
}
double noteToFrequency(double x, const Rates&) { return noteFrequencyFrom(x, -1.0); }
// Used for events: anything below 12 gives 0, even 11.9.
double noteToFrequencyFrom12(double x, const Rates&) { return noteFrequencyFrom(x, 12.0); }
// 1/6.875 Hz (three semitones below note 0) and semitones per unit of
// natural logarithm; NaN, 0 and below fall on the lower clamp.
double frequencyToNote(double x, const Rates&) {
    // For 440 Hz the product is 64, whose logarithm scales to 72 semitones; less 2.5 that is 69.5,
    // and the floor gives note 69. The 2.5 is the three-semitone offset less a half, which makes
    // the floor round to the nearest note.
    const double note = std::floor(std::log(x * 0.14545454545454545) * 17.312340490667548 - 2.5);
    return note >= 0.0 ? (note > 127.0 ? 127.0 : note) : 0.0;
}
// Works in single precision, including the factor 1/1200, so its results can differ slightly from
// centsToRatio, which the events use.
double centsToRatioSingle(double x, const Rates&) {
    return static_cast<double>(std::exp2(static_cast<float>(x * static_cast<double>(1.0f / 1200.0f))));
}
double centsToRatio(double x, const Rates&) { return std::exp2(x * 0.0008333333333333334); }
// The factor is 1200 / log10(2), so a ratio of 2 gives 1200 cents. A ratio of 0 gives minus
// infinity and a negative one NaN.
double ratioToCents(double x, const Rates&) { return std::log10(x) * 3986.313713864835; }
double midi7ToUnit(double x, const Rates&) { return x * 0.007874015748031496; }
// Adds a half and truncates, so 0.5 becomes 63.5 + 0.5 = 64. Nothing limits the result to 0..127:
// an input of 2 gives 254.
double unitToMidi7(double x, const Rates&) { return static_cast<double>(saturatedInt32(x * 127.0 + 0.5)); }
// Keeps the low eight bits as a signed byte, so values above 127 wrap: 1.1 gives 140, which comes
// out as -116. Within 0 to 1 it agrees with unitToMidi7.
double unitToMidi7Byte(double x, const Rates&) {
    return static_cast<double>(static_cast<std::int8_t>(saturatedInt32(x * 127.0 + 0.5) & 0xFF));
}
double midi14ToUnit(double x, const Rates&) { return x * 6.103888176768602e-05; }
// The factor is 2 / 16383, so 0 maps to -1 and 16383 to 1.
double midi14ToBipolar(double x, const Rates&) { return x * 0.00012207776353537203 - 1.0; }
double unitToMidi14(double x, const Rates&) { return x * 16383.0; }
// The inverse of midi14ToBipolar, with no rounding: 0 gives 8191.5.
double bipolarToMidi14(double x, const Rates&) { return x * 8191.5 + 8191.5; }

// The entries follow the order of the conversion indices, and period stands twice because it
// serves two neighbouring choices. The five parameters are the positions where the forms may
// differ.
#define VORBEL_UNIT_FUNCTIONS(DB_TO_LINEAR, LINEAR_TO_DB, NOTE_TO_FREQUENCY, CENTS_TO_RATIO, UNIT_TO_MIDI7)      \
    {msToSamples,  samplesToMs,        period,        period,         DB_TO_LINEAR,   LINEAR_TO_DB,             \
     NOTE_TO_FREQUENCY, frequencyToNote, CENTS_TO_RATIO, ratioToCents, midi7ToUnit,   UNIT_TO_MIDI7,            \
     midi14ToUnit, midi14ToBipolar,    unitToMidi14,  bipolarToMidi14}

constexpr Function kBlockFunctions[UnitConverter::ConversionCount] = VORBEL_UNIT_FUNCTIONS(
    dbToLinearPower, linearToDbUnguarded, noteToFrequency, centsToRatioSingle, unitToMidi7);
constexpr Function kSampleFunctions[UnitConverter::ConversionCount] =
    VORBEL_UNIT_FUNCTIONS(dbToLinear, linearToDb, noteToFrequency, centsToRatioSingle, unitToMidi7Byte);
// Events differ from the one-sample form in three places: notes start at 12, cents are computed in
// double precision, and the 7-bit result does not wrap.
constexpr Function kDiscreteFunctions[UnitConverter::ConversionCount] =
    VORBEL_UNIT_FUNCTIONS(dbToLinear, linearToDb, noteToFrequencyFrom12, centsToRatio, unitToMidi7);
#undef VORBEL_UNIT_FUNCTIONS

// The rates come in from outside the loop, so they are worked out once per block.
template <Function F>
void apply(const Sample* in, Sample* out, std::size_t n, const Rates& rates) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(F(static_cast<double>(in[i]), rates));
}

using BlockFunction = void (*)(const Sample*, Sample*, std::size_t, const Rates&);

// Indexed by the stored conversion, so the order must match kChoices; a new conversion needs an
// entry at the same position in both.
constexpr BlockFunction kBlocks[UnitConverter::ConversionCount] = {
    apply<msToSamples>,     apply<samplesToMs>,  apply<period>,          apply<period>,
    apply<dbToLinearPower>, apply<linearToDbUnguarded>, apply<noteToFrequency>, apply<frequencyToNote>,
    apply<centsToRatioSingle>, apply<ratioToCents>, apply<midi7ToUnit>,  apply<unitToMidi7>,
    apply<midi14ToUnit>,    apply<midi14ToBipolar>, apply<unitToMidi14>, apply<bipolarToMidi14>,
};

constexpr const char* kChoices[UnitConverter::ConversionCount] = {
    "ms to samples",
    "samples to ms",
    "period of freq to ms",
    "ms to period of freq",
    "dB to linear",
    "linear to dB",
    "MIDI note to freq",
    "freq to MIDI note",
    "cent to freq ratio",
    "freq ratio to cent",
    "MIDI 7bit to normalized [0,1]",
    "Normalized [0,1] to MIDI 7bit",
    "MIDI 14bit to normalized [0,1]",
    "MIDI 14bit to normalized [-1,1]",
    "Normalized [0,1] to MIDI 14bit",
    "Normalized [-1,1] to MIDI 14bit",
};

// The module's name after a choice: the choice itself, but shorter for the
// MIDI conversions.
constexpr std::int32_t kFirstMidi = UnitConverter::Midi7ToUnit;
// Indexed from kFirstMidi, not from 0. The 14-bit names repeat in pairs, so the module name does
// not tell the [0,1] range from the [-1,1] one.
constexpr const char* kMidiShortNames[UnitConverter::ConversionCount - kFirstMidi] = {
    "MIDI to normalized",
    "Normalized to MIDI",
    "MIDI 14bit to normalized",
    "MIDI 14bit to normalized",
    "Normalized to MIDI 14bit",
    "Normalized to MIDI 14bit",
};

// Made once, at start: most names are too long for a string to hold without
// allocating, and a linked "Operator" renames on the render thread.
const std::array<std::string, UnitConverter::ConversionCount> kNames = [] {
    std::array<std::string, UnitConverter::ConversionCount> names;
    // Index 9 copies its choice text, while 11 takes kMidiShortNames[1], "Normalized to MIDI".
    for (std::int32_t c = 0; c < UnitConverter::ConversionCount; ++c)
        names[static_cast<std::size_t>(c)] = c < kFirstMidi ? kChoices[c] : kMidiShortNames[c - kFirstMidi];
    return names;
}();

// Returns a reference into kNames, not a copy, so a rename gets its name without building a string
// here.
const std::string& shortName(std::int32_t c) { return kNames[static_cast<std::size_t>(c)]; }

} // namespace unitconv
} // namespace

UnitConverter::UnitConverter(int discreteFlag)
    : TwinModule({.typeId = "com.kestro.UnitConverter", .typeName = "Unit Converter",
                  .ports = {.sampleIn = 1, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .discreteTypeId = "com.kestro.discrete.UnitConverter", .discreteSampleMode = true},
                 discreteFlag != 0) {
    declare(OperatorId, ChoiceDecl{.name = "Operator", .choices = unitconv::kChoices});
}

void UnitConverter::processAudio() {
    // The conversion is loaded once, so the whole block runs one loop even if the parameter
    // changes meanwhile.
    unitconv::kBlocks[conversion.load(std::memory_order_relaxed)](
        sampleIn[ValueIn], sampleOut[ValueOut], static_cast<std::size_t>(dspInfo->bufferSize),
        unitconv::ratesOf(*dspInfo));
}

void UnitConverter::processAudioSample() {
    const double x = sampleInValues[ValueIn];
    // The rates are recomputed for each sample here, since no state is kept between calls.
    sampleOutValues[ValueOut] = static_cast<Sample>(
        unitconv::kSampleFunctions[conversion.load(std::memory_order_relaxed)](x, unitconv::ratesOf(*dspInfo)));
}

#if VORBEL_HAS_DISCRETE
void UnitConverter::processDiscrete() {
    // Function and rates are fetched before the events are mapped, so all events of the call share
    // them.
    const unitconv::Function f = unitconv::kDiscreteFunctions[conversion.load(std::memory_order_relaxed)];
    const unitconv::Rates rates = unitconv::ratesOf(*dspInfo);
    mapValueEvents(discreteIn[ValueIn], discreteOut[ValueOut], [&](double x) { return f(x, rates); });
}

void UnitConverter::processDiscreteSample() {
    mapOneSample(discreteIn[ValueIn], discreteOut[ValueOut], [this] { processDiscrete(); });
}
#endif

void UnitConverter::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Passing shortName selects the overload for ready-made strings, which matters when a linked
    // parameter renames the module on the render thread.
    takeOperation(*this, id, OperatorId, ConversionCount, conversion, &unitconv::shortName);
}

} // namespace kestro
