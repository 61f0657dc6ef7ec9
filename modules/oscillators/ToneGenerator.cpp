#include "modules/oscillators/ToneGenerator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "modules/filters/FilterInputs.h"
#include "modules/oscillators/BasicWaveTables.h"
#include "modules/oscillators/UniformDraw.h"

#include <cmath>

namespace kestro {

namespace {
namespace tone_generator {

constexpr const char* kWaveNames[] = {"Sine", "Triangular", "Saw", "Square", "Noise", "Ramp"};
static_assert(std::size(kWaveNames) == ToneGenerator::WaveTypeCount);

// Table set of each wave type (square 0, saw 1, triangle 2); the other
// types are never band limited.
constexpr std::int32_t kSetOfWave[] = {0, 2, 1, 0, 0, 0};

struct Gains {
    double startPhase;
    double blend;
    double single;
};
// Square, saw, triangle: blending two tables loses a little level, which
// the blend gain makes up.
constexpr Gains kGains[] = {
    {0.0, 1.0599058803578243, 1.0},
    {0.0, 1.0705491917353602, 1.0},
    {0.75, 0.8120640231275834, 0.8120640231275834},
};

// The fractional part toward zero; anything outside [0, 1) (a negative or
// non-finite value) is 0.
double fraction(double v) {
    const double f = v - std::trunc(v);
    return (f >= 0.0 && f < 1.0) ? f : 0.0;
}

// A read position in cycles wrapped into [0, 1): a negative one (a bipolar
// phase modulation) reads that far back, as the 512-point path does. Not
// finite, or a wrap that rounds up to 1, reads 0.
double cyclePosition(double v) {
    const double f = v - std::floor(v);
    return (f >= 0.0 && f < 1.0) ? f : 0.0;
}

bool bandLimitable(std::int32_t type) {
    return type == ToneGenerator::Triangular || type == ToneGenerator::Saw || type == ToneGenerator::Square;
}

} // namespace tone_generator
} // namespace

ToneGenerator::ToneGenerator()
    : KitModule({.typeId = "com.kestro.Oscillator", .typeName = "Oscillator",
                 .ports = {.sampleIn = 4, .sampleOut = 1}, .capabilitiesOn = CapSampleMode}) {
    declare(WaveTypeId, ChoiceDecl{.name = "Wave Type", .choices = tone_generator::kWaveNames});
    declare(BandLimitedId, FlagDecl{.name = "Band Limited", .value = true});
    BasicWaveTables::fill();
}

void ToneGenerator::updateChannelNames() {
    KitModule::updateChannelNames();
    if (inputs.size() < 4)
        return;
    inputs[FrequencyIn].name = frequencyInputName("Frequency Input (Hz)", dspInfo);
    inputs[AmplitudeIn].name = "Amplitude Input [0, 1]";
    inputs[ResetIn].name = "Phase Reset";
    inputs[OffsetIn].name = "Phase Offset [0, 1[";
}

void ToneGenerator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == WaveTypeId || id == ParamAllChanged) {
        // A stored value beyond the list reads as its nearest entry.
        const std::int32_t type = nearestChoice(value(WaveTypeId, 0.0), WaveTypeCount);
        if (Parameter* flag = getParameter(BandLimitedId))
            flag->setEditable(tone_generator::bandLimitable(type));
        tableSet.store(tone_generator::kSetOfWave[type], std::memory_order_relaxed);
        waveType.store(type, std::memory_order_relaxed);
    }
    if (id == BandLimitedId || id == ParamAllChanged)
        bandLimited.store(value(BandLimitedId, true), std::memory_order_relaxed);
}

void ToneGenerator::initDSP() {
    Vorbel::initDSP();
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(states.size()); ++k) {
        BandLimitedState& s = states[static_cast<std::size_t>(k)];
        s.set = BandLimitedTableSet::shared(k);
        s.blendGain = tone_generator::kGains[k].blend;
        s.singleGain = tone_generator::kGains[k].single;
        s.phaseShift = 0.0;
    }
    resetPhases();
}

void ToneGenerator::resetPhases() {
    tablePhase = 0.0;
    for (std::size_t k = 0; k < states.size(); ++k)
        states[k].phase = tone_generator::kGains[k].startPhase;
}

void ToneGenerator::stop() {
    Vorbel::stop();
    resetPhases();
}

double ToneGenerator::tableSample(std::int32_t row, double f, double a, bool reset, double offset, double increment) {
    if (reset)
        tablePhase = 0.0;
    tablePhase = wrapTablePosition(tablePhase + f * increment);
    const double p = wrapTablePosition(tablePhase + offset * static_cast<double>(BasicWaveTables::kSize));
    return BasicWaveTables::read(row, p) * a;
}

double ToneGenerator::advanceBandLimited(BandLimitedState& s, double inc, bool reset, double offset) const {
    if (reset)
        s.phase = tone_generator::kGains[&s - states.data()].startPhase;
    const double q = s.phase + offset + s.phaseShift;
    s.phase = tone_generator::fraction(s.phase + inc);
    return q;
}

double ToneGenerator::bandLimitedSample(BandLimitedState& s, double inc, bool reset, double offset) const {
    constexpr std::int32_t length = BandLimitedTableSet::kTableLength;
    constexpr std::int32_t last = BandLimitedTableSet::kTableCount - 1;
    const double q = advanceBandLimited(s, inc, reset, offset);
    const double h = 0.5 / inc - 1.0;
    const double x = tone_generator::cyclePosition(q) * length;
    const std::int32_t i = static_cast<std::int32_t>(x);
    const std::int32_t j = i + 1 == length ? 0 : i + 1;
    const double g = x - i;
    auto read = [&](std::int32_t k) {
        const double* t = s.set->table(k);
        return t[i] + g * (t[j] - t[i]);
    };
    // H is compared before it becomes an index: tiny frequencies give huge
    // values, NaN none at all.
    if (h >= static_cast<double>(last))
        return s.singleGain * read(last);
    if (h >= 1.0) {
        const std::int32_t k = static_cast<std::int32_t>(h);
        const double w = h - k;
        return s.blendGain * ((1.0 - w) * read(k) + w * read(k + 1));
    }
    return s.singleGain * read(0);
}

void ToneGenerator::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const std::int32_t type = waveType.load(std::memory_order_relaxed);
    const Sample* f = sampleIn[FrequencyIn];
    const Sample* a = sampleIn[AmplitudeIn];
    const Sample* r = sampleIn[ResetIn];
    const Sample* o = sampleIn[OffsetIn];
    Sample* y = sampleOut[WaveOut];
    if (type == Noise) {
        for (std::int32_t k = 0; k < n; ++k)
            y[k] = static_cast<Sample>(UniformDraw::signedSingle(static_cast<std::int32_t>(random.draw())) * a[k]);
        return;
    }
    if (bandLimited.load(std::memory_order_relaxed) && tone_generator::bandLimitable(type)) {
        BandLimitedState& s = states[static_cast<std::size_t>(tableSet.load(std::memory_order_relaxed))];
        const double nyquist = dspInfo->nyquist;
        for (std::int32_t k = 0; k < n; ++k) {
            const double hz = std::fabs(static_cast<double>(f[k]));
            if (hz == 0.0 || hz >= nyquist || a[k] == 0.0) {
                y[k] = 0;
                continue;
            }
            y[k] = static_cast<Sample>(bandLimitedSample(s, hz / dspInfo->sampleRate, r[k] == 1.0, o[k]) * a[k]);
        }
        return;
    }
    const double nyquist = dspInfo->nyquistFloat;
    for (std::int32_t k = 0; k < n; ++k) {
        if (r[k] == 1.0)
            tablePhase = 0.0;
        // Above half the rate the block form is silent and the phase waits.
        if (f[k] > nyquist) {
            y[k] = 0;
            continue;
        }
        y[k] = static_cast<Sample>(tableSample(type, f[k], a[k], false, o[k], dspInfo->tableStep512));
    }
}

void ToneGenerator::processSample() {
    const std::int32_t type = waveType.load(std::memory_order_relaxed);
    const double f = sampleInValues[FrequencyIn];
    const double a = sampleInValues[AmplitudeIn];
    const bool reset = sampleInValues[ResetIn] == 1.0;
    const double o = sampleInValues[OffsetIn];
    Sample& y = sampleOutValues[WaveOut];
    if (type == Noise) {
        y = static_cast<Sample>(UniformDraw::signedSingle(static_cast<std::int32_t>(random.draw())) * a);
        return;
    }
    // The step of the block form: one rounded to single precision drifts
    // (0.0064 cycles in ten minutes at 1 kHz) away from it and the true phase.
    if (!(bandLimited.load(std::memory_order_relaxed) && tone_generator::bandLimitable(type))) {
        y = static_cast<Sample>(tableSample(type, f, a, reset, o, dspInfo->tableStep512));
        return;
    }
    BandLimitedState& s = states[static_cast<std::size_t>(tableSet.load(std::memory_order_relaxed))];
    if (a == 0.0 || f == 0.0 || f > dspInfo->nyquist) {
        y = 0;
        return;
    }
    // The one-sample form keeps the sign: a negative frequency only moves
    // the phase and is silent.
    const double inc = f / dspInfo->sampleRate;
    if (0.5 / inc < 1.0) {
        advanceBandLimited(s, inc, reset, o);
        y = 0;
        return;
    }
    y = static_cast<Sample>(bandLimitedSample(s, inc, reset, o) * a);
}

} // namespace kestro
