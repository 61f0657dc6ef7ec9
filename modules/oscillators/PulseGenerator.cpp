#include "modules/oscillators/PulseGenerator.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"
#include "modules/maths/IntegerConversion.h"
#include "modules/oscillators/BasicWaveTables.h"

#include <cmath>

namespace kestro {

namespace {
namespace pulse_generator {

// Within this of a peak the quotient is replaced by its limit.
constexpr double kPeakEpsilon = 0.00019999999494757503;

} // namespace pulse_generator
} // namespace

PulseGenerator::PulseGenerator()
    : KitModule({.typeId = "com.kestro.Pulse", .typeName = "Pulse", .ports = {.sampleIn = 3, .sampleOut = 1},
                 .capabilitiesOn = CapSampleMode, .guiState = 2}) {
    BasicWaveTables::fill();
}

void PulseGenerator::updateChannelNames() {
    KitModule::updateChannelNames();
    if (inputs.size() < 3)
        return;
    inputs[FrequencyIn].name = frequencyInputName("Frequency Input (Hz)", dspInfo);
    inputs[AmplitudeIn].name = "Amplitude Input [0, 1]";
    inputs[HarmonicsIn].name = "Number of harmonics";
}

void PulseGenerator::stop() {
    Vorbel::stop();
    halfPhase = 0.0;
}

double PulseGenerator::nextSample(double f, double a, double n, double increment) {
    // The count saturates and NaN is 0, where a plain conversion was undefined.
    const std::int32_t harmonics = saturatedInt32(n);
    if (harmonics <= 0)
        return 0.0;
    const double den = BasicWaveTables::read(BasicWaveTables::Sine, halfPhase);
    const double num = BasicWaveTables::read(
        BasicWaveTables::Sine, wrapTablePosition((2.0 * harmonics + 1.0) * halfPhase));
    const double y = std::fabs(den) <= pulse_generator::kPeakEpsilon ? a : (num / den - 1.0) * (a / (2.0 * harmonics));
    halfPhase = wrapTablePosition(halfPhase + f * 0.5 * increment);
    return y;
}

void PulseGenerator::process() {
    const std::int32_t count = dspInfo->bufferSize;
    const Sample* f = sampleIn[FrequencyIn];
    const Sample* a = sampleIn[AmplitudeIn];
    const Sample* n = sampleIn[HarmonicsIn];
    Sample* y = sampleOut[PulseOut];
    for (std::int32_t k = 0; k < count; ++k)
        y[k] = static_cast<Sample>(nextSample(f[k], a[k], n[k], dspInfo->tableStep512));
}

// The step of the block form, not one rounded to single precision, which
// drifts away from it and the true phase.
void PulseGenerator::processSample() {
    sampleOutValues[PulseOut] =
        static_cast<Sample>(nextSample(sampleInValues[FrequencyIn], sampleInValues[AmplitudeIn],
                                       sampleInValues[HarmonicsIn], dspInfo->tableStep512));
}

} // namespace kestro
