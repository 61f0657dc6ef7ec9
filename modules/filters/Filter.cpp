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

void Filter::clearState() { x1 = x2 = y1 = y2 = 0.0; }

void Filter::clearStateIfNotFinite() {
    // A NaN or infinity would otherwise stay in the recursion for good.
    if (!allFinite(x1, x2, y1, y2))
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
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    const double alpha = sn * std::sinh(biquad::kHalfLn2 * octaves * w0 / sn);
    // From the sine's magnitude: between half the rate and the rate the sine
    // is negative, and a negative beta puts the shelves' poles outside the
    // unit circle. So a shelf there is the one mirrored below half the rate.
    const double beta = std::sqrt(2.0 * A) * std::fabs(sn);
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = -2.0 * cs, a2 = 0;
    switch (type) {
    case LowPass: b0 = b2 = (1.0 - cs) / 2.0; b1 = 1.0 - cs; a0 = 1.0 + alpha; a2 = 1.0 - alpha; break;
    case HighPass: b0 = b2 = (1.0 + cs) / 2.0; b1 = -(1.0 + cs); a0 = 1.0 + alpha; a2 = 1.0 - alpha; break;
    case BandPass: b0 = alpha; b2 = -alpha; a0 = 1.0 + alpha; a2 = 1.0 - alpha; break;
    case Notch: b0 = b2 = 1.0; b1 = -2.0 * cs; a0 = 1.0 + alpha; a2 = 1.0 - alpha; break;
    case PeakingBand:
        b0 = 1.0 + alpha * A; b1 = -2.0 * cs; b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A; a2 = 1.0 - alpha / A;
        break;
    case LowShelf:
        b0 = A * ((A + 1) - (A - 1) * cs + beta); b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - beta);
        a0 = (A + 1) + (A - 1) * cs + beta; a1 = -2 * ((A - 1) + (A + 1) * cs); a2 = (A + 1) + (A - 1) * cs - beta;
        break;
    case HighShelf:
        b0 = A * ((A + 1) + (A - 1) * cs + beta); b1 = -2 * A * ((A - 1) + (A + 1) * cs);
        b2 = A * ((A + 1) + (A - 1) * cs - beta);
        a0 = (A + 1) - (A - 1) * cs + beta; a1 = 2 * ((A - 1) - (A + 1) * cs); a2 = (A + 1) - (A - 1) * cs - beta;
        break;
    default: b0 = 1.0 - alpha; b1 = -2.0 * cs; b2 = 1.0 + alpha; a0 = 1.0 + alpha; a2 = 1.0 - alpha; break;
    }
    const Coefficients next{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    if (allFinite(next.b0, next.b1, next.b2, next.a1, next.a2))
        c = next;
}

double Filter::filterOne(double x) {
    const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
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
    double px1 = x1, px2 = x2, py1 = y1, py2 = y2;
    for (std::int32_t i = 0; i < n; ++i) {
        const double in = x[i];
        const double y = k.b0 * in + k.b1 * px1 + k.b2 * px2 - k.a1 * py1 - k.a2 * py2;
        px2 = px1;
        px1 = in;
        py2 = py1;
        py1 = y;
        out[i] = static_cast<Sample>(y);
    }
    x1 = px1;
    x2 = px2;
    y1 = py1;
    y2 = py2;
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
