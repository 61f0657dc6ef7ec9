#include "modules/filters/Filter.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace biquad {

constexpr const char* kTypeNames[] = {"Low pass",     "High pass", "Band pass",  "Notch",
                                      "Peaking band", "Low shelf", "High shelf", "Allpass"};
static_assert(std::size(kTypeNames) == Filter::TypeCount);

constexpr double kHalfLn2 = 0.34657359027997264;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kMinFrequency = 0.25;
constexpr double kMinBandwidth = 0.001;

} // namespace biquad
} // namespace

Filter::Filter()
    : KitModule({.typeId = "com.kestro.BiquadFilter", .typeName = "Biquad Filter",
                 .ports = {.sampleIn = 4, .sampleOut = 1}, .capabilitiesOn = CapSampleMode}) {
    declare(FilterTypeId, ChoiceDecl{.name = "Filter Type", .choices = biquad::kTypeNames});
}

void Filter::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != FilterTypeId && id != ParamAllChanged)
        return;
    filterType.store(nearestChoice(value(FilterTypeId, 0.0), TypeCount), std::memory_order_relaxed);
    if (id == ParamAllChanged)
        adoptType.store(true, std::memory_order_release);
}

void Filter::setProcessingMode(std::int32_t mode, bool notify) {
    const std::int32_t before = getRequestedMode();
    Vorbel::setProcessingMode(mode, notify);
    // Resume from silence rather than from the state left before the mute.
    if (mode == ModeProcess && (before == ModeMute || before == ModeBypass))
        clearRequested.store(true, std::memory_order_release);
}

void Filter::updateChannelNames() {
    KitModule::updateChannelNames();
    if (inputs.size() < 4)
        return;
    inputs[SignalIn].name = "Sample Input";
    inputs[FrequencyIn].name = frequencyInputName("Frequency Input (Hz)", dspInfo);
    inputs[BandwidthIn].name = "Q/Bandwidth Input [0, 10]";
    inputs[GainIn].name = "Gain Input (dB)";
}

void Filter::initDSP() {
    c = Coefficients{};
    computedFrom_ = {};
    clearState();
}

void Filter::dspInfoChanged() { initDSP(); }

void Filter::start() { clearState(); }

void Filter::stop() {
    clearChannels(1, PortKind::AllKinds);
    clearState();
}

void Filter::clearState() { s1 = s2 = 0.0; }

void Filter::clearStateIfNotFinite() {
    // A NaN or infinity would otherwise stay in the recursion for good.
    if (!allFinite(s1, s2))
        clearState();
}

std::int32_t Filter::takeType() {
    const std::int32_t type = filterType.load(std::memory_order_relaxed);
    if (adoptType.exchange(false, std::memory_order_acquire))
        lastUsedType = type;
    if (clearRequested.exchange(false, std::memory_order_acquire) || type != lastUsedType)
        clearState();
    lastUsedType = type;
    return type;
}

void Filter::updateCoefficients(std::int32_t type, double hz, double octaves, double dB) {
    const CoefficientInputs from{type, hz, octaves, dB, dspInfo->samplePeriod};
    if (from == computedFrom_)
        return;
    computedFrom_ = from;
    const double A = std::pow(10.0, 0.025 * dB);
    const double w0 = biquad::kTwoPi * hz * dspInfo->samplePeriod;
    // The cookbook's prototypes through the trapezoidal state-variable
    // filter: g = tan(w0 / 2), k = 1/Q = 2 alpha / sin w0, and the output
    // mixes input, band and low pass by the type. Both take the sine's
    // magnitude: between half the rate and the rate it is negative, and a
    // shelf there is the one mirrored below half the rate (whose poles lie
    // inside the unit circle); alpha is the same for either sign.
    const double sn = std::fabs(std::sin(w0));
    const double cs = std::cos(w0);
    double g = cs >= 0.0 ? sn / (1.0 + cs) : (1.0 - cs) / sn;
    double k = 2.0 * std::sinh(biquad::kHalfLn2 * octaves * w0 / sn);
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
    switch (type) {
    case LowPass: m0 = 0.0; m2 = 1.0; break;
    case HighPass: m1 = -k; m2 = -1.0; break;
    case BandPass: m0 = 0.0; m1 = k; break;
    case Notch: m1 = -k; break;
    case PeakingBand: k /= A; m1 = k * (A * A - 1.0); break;
    case LowShelf:
        g /= std::sqrt(A); k = biquad::kSqrt2; m1 = k * (A - 1.0); m2 = A * A - 1.0;
        break;
    case HighShelf:
        g *= std::sqrt(A); k = biquad::kSqrt2; m0 = A * A; m1 = k * (1.0 - A) * A; m2 = 1.0 - A * A;
        break;
    default: m1 = -2.0 * k; break;
    }
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const Coefficients next{a1, g * a1, g * g * a1, m0, m1, m2};
    if (allFinite(g, k, next.a1, next.a2, next.a3, next.m0, next.m1, next.m2))
        c = next;
}

double Filter::filterOne(double x) {
    const double v3 = x - s2;
    const double v1 = c.a1 * s1 + c.a2 * v3;
    const double v2 = s2 + c.a2 * s1 + c.a3 * v3;
    s1 = 2.0 * v1 - s1;
    s2 = 2.0 * v2 - s2;
    return c.m0 * x + c.m1 * v1 + c.m2 * v2;
}

void Filter::updateCoefficients(std::int32_t type, double hz, const Sample* const* controls) {
    double octaves = 1.0;
    if (inputs[BandwidthIn].connectionCount >= 1) {
        octaves = *controls[BandwidthIn];
        if (octaves <= 0.0)
            octaves = biquad::kMinBandwidth;
    }
    const double dB = inputs[GainIn].connectionCount >= 1 ? static_cast<double>(*controls[GainIn]) : 0.0;
    updateCoefficients(type, std::max(biquad::kMinFrequency, hz), octaves, dB);
}

void Filter::process() {
    const std::int32_t n = dspInfo->bufferSize;
    // Control inputs act at block rate: their first sample.
    updateCoefficients(takeType(), sampleIn[FrequencyIn][0], sampleIn);
    const Sample* x = sampleIn[SignalIn];
    Sample* out = sampleOut[SignalOut];
    // filterOne with the state and coefficients in locals: the output
    // block could alias the members, which would make every sample load
    // and store them.
    const Coefficients k = c;
    double p1 = s1, p2 = s2;
    for (std::int32_t i = 0; i < n; ++i) {
        const double in = x[i];
        const double v3 = in - p2;
        const double v1 = k.a1 * p1 + k.a2 * v3;
        const double v2 = p2 + k.a2 * p1 + k.a3 * v3;
        p1 = 2.0 * v1 - p1;
        p2 = 2.0 * v2 - p2;
        out[i] = static_cast<Sample>(k.m0 * in + k.m1 * v1 + k.m2 * v2);
    }
    s1 = p1;
    s2 = p2;
    clearStateIfNotFinite();
}

void Filter::processSample() {
    const Sample* controls[] = {&sampleInValues[SignalIn], &sampleInValues[FrequencyIn],
                                &sampleInValues[BandwidthIn], &sampleInValues[GainIn]};
    updateCoefficients(takeType(), sampleInValues[FrequencyIn], controls);
    sampleOutValues[SignalOut] = static_cast<Sample>(filterOne(sampleInValues[SignalIn]));
    clearStateIfNotFinite();
}

} // namespace kestro
