/*
 * Runs a non-linear feedback filter one sample at a time. The block form and the one-sample form
 * both pass signal, cutoff and resonance to filterOne(), which advances the state d0 to d5 and
 * returns d5. That state carries over from sample to sample, so samples must arrive in stream
 * order. Each form checks the state once its output is written.
 */
#include "modules/filters/LadderFilter.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <cmath>

namespace kestro {

namespace {
namespace ladder {

constexpr double kPi = 3.141592653589793;
constexpr double kThermal = 0.000025;
constexpr double kMaxResonance = 0.994;

// A control value within [lo, hi]; NaN reads as lo.
double limited(double v, double lo, double hi) { return v > lo ? (v < hi ? v : hi) : lo; }

} // namespace ladder
} // namespace

LadderFilter::LadderFilter()
    : KitModule({.typeId = "com.kestro.LadderFilter", .typeName = "Ladder Filter",
                 .ports = {.sampleIn = 3, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                 .capabilitiesOff = CapPresets, .guiState = 2}) {}

void LadderFilter::updateChannelNames() {
    KitModule::updateChannelNames();
    // The names are set by index, up to input 2, so all three ports must exist first.
    if (inputs.size() < 3)
        return;
    inputs[CutoffIn].name = frequencyInputName("Cutoff Frequency Input (Hz)", dspInfo);
    inputs[ResonanceIn].name = "Resonance [0, 1.0]";
}

void LadderFilter::clearStateIfNotFinite() {
    // One bad sample would otherwise silence the filter for good.
    if (!allFinite(d0, d1, d2, d3, d4, d5))
        d0 = d1 = d2 = d3 = d4 = d5 = 0.0;
}

double LadderFilter::filterOne(double x, double hz, double r) {
    constexpr double t = ladder::kThermal;
    r = ladder::limited(r, 0.0, ladder::kMaxResonance);
    // The cutoff as a fraction of the sample rate, 0 to 0.5: 11025 Hz at 44100 Hz gives 0.25. NaN
    // reads as 0.
    const double fc = ladder::limited(hz, 0.0, dspInfo->nyquistFloat) * dspInfo->samplePeriod;
    const double fcr = 1.873 * fc * fc * fc + 0.4955 * fc * fc - 0.649 * fc + 0.9988;
    const double acr = -3.9364 * fc * fc + 1.8409 * fc + 0.9968;
    // 40000 is 1 / kThermal. For small v, tanh(v * t) is close to v * t, so the factor cancels t
    // and a stage moves by the fraction 1 - exp(...) of its difference. At cutoff 0 that fraction
    // is 0 and d0 to d3 hold.
    const double tune = (1.0 - std::exp(-ladder::kPi * fc * fcr)) * 40000.0;
    const double k = 4.0 * r * acr;
    // Thirteen tanh per sample: the second pass reuses those of the stage
    // values the first one left, never a value from the sample before.
    double th0 = std::tanh(d0 * t), th1 = std::tanh(d1 * t), th2 = std::tanh(d2 * t);
    for (int pass = 0; pass < 2; ++pass) {
        // d5 still comes from the pass before, so the feedback is one pass late.
        const double u = x - k * d5;
        d0 = d0 + tune * (std::tanh(u * t) - th0);
        th0 = std::tanh(d0 * t);
        d1 = d1 + tune * (th0 - th1);
        th1 = std::tanh(d1 * t);
        d2 = d2 + tune * (th1 - th2);
        th2 = std::tanh(d2 * t);
        const double s = d3 + tune * (th2 - std::tanh(d3 * t));
        d3 = s;
        // Averages this pass's last stage with the previous one, so d4 may be overwritten only
        // afterwards.
        d5 = (s + d4) * 0.5;
        d4 = s;
    }
    return d5;
}

void LadderFilter::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* x = sampleIn[SignalIn];
    const Sample* hz = sampleIn[CutoffIn];
    const Sample* r = sampleIn[ResonanceIn];
    Sample* out = sampleOut[SignalOut];
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(filterOne(x[i], hz[i], r[i]));
    clearStateIfNotFinite();
}

void LadderFilter::processSample() {
    sampleOutValues[SignalOut] =
        static_cast<Sample>(filterOne(sampleInValues[SignalIn], sampleInValues[CutoffIn], sampleInValues[ResonanceIn]));
    clearStateIfNotFinite();
}

} // namespace kestro
