/*
 * Shifts pitch by choosing, for each output bin, which input bin to read, and by multiplying that
 * bin's frequency by the scale. parameterChanged() publishes the scale, held to 0 .. 2, through an
 * atomic; process() loads it once, so all frames of a block use the same value.
 */
#include "modules/spectral/FrequencyScaler.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

namespace kestro {

FrequencyScaler::FrequencyScaler()
    : KitModule({.typeId = "com.kestro.PitchScaler", .typeName = "Pitch Scaler",
                 .ports = {.magnitudeIn = 1, .magnitudeOut = 1, .frequencyIn = 1, .frequencyOut = 1}}) {
    declare(ScaleId, NumberDecl{.name = "Scale", .value = 1.0, .min = 0.0, .max = 2.0, .step = 0.01, .unit = "x",
                                .precision = 3});
}

void FrequencyScaler::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == ScaleId || id == ParamAllChanged)
        scale_.store(finiteSettingWithin(value<double>(ScaleId, 1.0), 0.0, 2.0), std::memory_order_relaxed);
}

// Input and output must be separate buffers: above scale 1 a bin reads from lower bins whose
// outputs are already written.
void FrequencyScaler::scaleFrame(double scale, const float* frequencyIn, const float* magnitudeIn,
                                 float* frequencyOut, float* magnitudeOut, std::uint32_t bins) {
    const float s = static_cast<float>(scale);
    // Scale 0 has no reciprocal, so a fixed large factor stands in and sends bin 1 to source
    // 10000.
    const float k = s > 0.0f ? 1.0f / s : 10000.0f;
    const float limit = static_cast<float>(bins);
    for (std::uint32_t j = 0; j < bins; ++j) {
        frequencyOut[j] = 0.0f;
        magnitudeOut[j] = 0.0f;
        // Tested as a real first: a tiny scale makes j / s too large for
        // any integer (and 1 / s infinite, so bin 0 is not 0 x k).
        const float source = j == 0 ? 0.0f : static_cast<float>(j) * k;
        // At scale 0.5 with 512 bins, bin 256 would need source 512, so it and those above keep
        // the zeros just written.
        if (!(source < limit))
            continue;
        const std::uint32_t src = static_cast<std::uint32_t>(source);
        const float m = magnitudeIn[src];
        if (m > 0.0f) {
            magnitudeOut[j] = m;
            frequencyOut[j] = s * frequencyIn[src];
        }
        // Going upward matters: the bin below is already final, so one value can carry across
        // several empty bins.
        if (j > 0 && frequencyOut[j] == 0.0f) {
            frequencyOut[j] = frequencyOut[j - 1];
            magnitudeOut[j] = magnitudeOut[j - 1];
        }
    }
}

void FrequencyScaler::process() {
    const double scale = scale_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i)
        scaleFrame(scale, frequencyIn[PlaneIn][i], magnitudeIn[PlaneIn][i], frequencyOut[PlaneOut][i],
                   magnitudeOut[PlaneOut][i], dspInfo->numBins);
}

} // namespace kestro
