#include "modules/filters/MoogVCF.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

namespace {
namespace moog_vcf {

constexpr double kMinCutoff = 0.05;
constexpr double kMaxCutoff = 1.16;
constexpr double kMaxResonance = 4.0;
// The fourth root of the input gain 0.35013.
const double kStageGainFactor = std::sqrt(std::sqrt(0.35013));

// How far beyond the largest input the stages may go (any fixed setting
// stays within 323 times it).
constexpr double kStageLimit = 1024.0;

// A control value within [lo, hi]; NaN reads as lo.
double limited(double v, double lo, double hi) { return v > lo ? (v < hi ? v : hi) : lo; }

ModuleShape shape(bool basic) {
    if (basic)
        return {.typeId = "com.kestro.BasicMoogVCF", .typeName = "Moog VCF", .ports = {.sampleIn = 3, .sampleOut = 1},
                .capabilitiesOn = CapSampleMode, .capabilitiesOff = CapPresets, .guiState = 2};
    return {.typeId = "com.kestro.MoogVCF", .typeName = "Moog VCF", .ports = {.sampleIn = 1, .sampleOut = 1},
            .capabilitiesOn = CapSampleMode};
}

} // namespace moog_vcf
} // namespace

MoogVCF::MoogVCF(bool basicVariant) : KitModule(moog_vcf::shape(basicVariant)), basic(basicVariant) {
    if (basic)
        return;
    declare(CutoffId, NumberDecl{.name = "Cutoff Frequency", .value = 0.58, .min = 0.0, .max = 1.16});
    declare(ResonanceId, NumberDecl{.name = "Resonance", .value = 2.0, .min = 0.0, .max = 4.0});
}

void MoogVCF::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (basic || (id != CutoffId && id != ResonanceId && id != ParamAllChanged))
        return;
    // Values are not clamped by loading, OSC or links: beyond 1.16 (half the
    // rate) or 4 the stages grow until they overflow, every block again.
    cutoff.store(moog_vcf::limited(value(CutoffId, 0.58), 0.0, moog_vcf::kMaxCutoff), std::memory_order_relaxed);
    resonance.store(moog_vcf::limited(value(ResonanceId, 2.0), 0.0, moog_vcf::kMaxResonance),
                    std::memory_order_relaxed);
}

void MoogVCF::updateChannelNames() {
    KitModule::updateChannelNames();
    if (!basic || inputs.size() < 3)
        return;
    inputs[CutoffIn].name = frequencyInputName("Cutoff Frequency Input (Hz)", dspInfo);
    inputs[ResonanceIn].name = "Resonance [0, 1.0]";
}

void MoogVCF::initDSP() { clearStages(); }

void MoogVCF::stop() {
    clearChannels(1, PortKind::AllKinds);
    clearStages();
}

void MoogVCF::clearStages() {
    in1 = in2 = in3 = in4 = out1 = out2 = out3 = out4 = 0.0;
    inputPeak = 0.0;
}

void MoogVCF::clearStagesIfNotFinite() {
    if (!allFinite(in1, in2, in3, in4, out1, out2, out3, out4))
        clearStages();
}

MoogVCF::Tuning MoogVCF::tuning(double f, double res) {
    // The parameter keeps its own value; a cutoff below 0.05 (or NaN) filters as 0.05.
    f = f > moog_vcf::kMinCutoff ? f : moog_vcf::kMinCutoff;
    return {f, res * (1.0 - 0.15 * f * f), moog_vcf::kStageGainFactor * f};
}

MoogVCF::Tuning MoogVCF::tuningFromInputs(double hz, double r) const {
    const double fc = moog_vcf::limited(hz, 0.0, dspInfo->nyquistFloat);
    return tuning(1.16 * fc / dspInfo->nyquist, 4.0 * moog_vcf::limited(r, 0.0, 1.0));
}

double MoogVCF::filterOne(double x, const Tuning& t) {
    const double k = 1.0 - t.f;
    const double s = t.stageGain;
    const double in = (x - t.fb * out4) * s;
    out1 = in + 0.3 * in1 + k * out1;
    in1 = in;
    const double v2 = out1 * s;
    out2 = v2 + 0.3 * in2 + k * out2;
    in2 = v2;
    const double v3 = out2 * s;
    out3 = v3 + 0.3 * in3 + k * out3;
    in3 = v3;
    const double v4 = out3 * s;
    out4 = v4 + 0.3 * in4 + k * out4;
    in4 = v4;
    // Beyond the limit the growth can only come from the cutoff's changes;
    // a value that is not finite compares false and is cleared later.
    const double a = std::fabs(x);
    if (a > inputPeak && a <= std::numeric_limits<double>::max())
        inputPeak = a;
    const double limit = moog_vcf::kStageLimit * inputPeak;
    const double m = std::max({std::fabs(out1), std::fabs(out2), std::fabs(out3), std::fabs(out4)});
    if (m > limit) {
        const double g = limit / m;
        in1 *= g;
        in2 *= g;
        in3 *= g;
        in4 *= g;
        out1 *= g;
        out2 *= g;
        out3 *= g;
        out4 *= g;
    }
    return out4;
}

void MoogVCF::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* x = sampleIn[SignalIn];
    Sample* out = sampleOut[SignalOut];
    if (basic) {
        const Sample* hz = sampleIn[CutoffIn];
        const Sample* r = sampleIn[ResonanceIn];
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = static_cast<Sample>(filterOne(x[i], tuningFromInputs(hz[i], r[i])));
    } else {
        const Tuning t = tuning(cutoff.load(std::memory_order_relaxed), resonance.load(std::memory_order_relaxed));
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = static_cast<Sample>(filterOne(x[i], t));
    }
    clearStagesIfNotFinite();
}

void MoogVCF::processSample() {
    const Tuning t = basic ? tuningFromInputs(sampleInValues[CutoffIn], sampleInValues[ResonanceIn])
                           : tuning(cutoff.load(std::memory_order_relaxed), resonance.load(std::memory_order_relaxed));
    sampleOutValues[SignalOut] = static_cast<Sample>(filterOne(sampleInValues[SignalIn], t));
    clearStagesIfNotFinite();
}

} // namespace kestro
