/*
 * Mixes two spectra, each a magnitude and a frequency plane, into one. parameterChanged() keeps
 * the fader within 0 to 1, and process() reads it once per block and derives the gains from that
 * value, so all frames of a block share one mix.
 */
#include "modules/spectral/SpectralCrossFader.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <cmath>

namespace kestro {

SpectralCrossFader::SpectralCrossFader()
    : KitModule({.typeId = "com.kestro.SpectralCrossFader", .typeName = "Spectral CrossFader",
                 .ports = {.magnitudeIn = 2, .magnitudeOut = 1, .frequencyIn = 2, .frequencyOut = 1}}) {
    declare(FaderId, NumberDecl{.name = "Fader", .value = 0.5});
}

void SpectralCrossFader::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == FaderId || id == ParamAllChanged)
        fader_.store(finiteSettingWithin(value<double>(FaderId, 0.5), 0.0, 1.0), std::memory_order_relaxed);
}

void SpectralCrossFader::process() {
    const double a = fader_.load(std::memory_order_relaxed);
    // At a = 0.5 both gains are about 0.707 and their squares sum to 1.
    const auto angle = static_cast<float>(a * 1.5707963267948966);
    const float gain0 = std::cos(angle);
    const float gain1 = std::sin(angle);
    // Frequencies need weights that sum to 1: two bins at 440 Hz stay at 440, where the gains
    // above would give about 622 at a = 0.5.
    const auto weight1 = static_cast<float>(a);
    const auto weight0 = static_cast<float>(1.0 - a);
    const std::uint32_t bins = dspInfo->numBins;
    for (std::int32_t k = 0; k < dspInfo->framesPerBuffer; ++k) {
        const float* f0 = frequencyIn[0][k];
        const float* f1 = frequencyIn[1][k];
        const float* m0 = magnitudeIn[0][k];
        const float* m1 = magnitudeIn[1][k];
        float* f = frequencyOut[0][k];
        float* m = magnitudeOut[0][k];
        for (std::uint32_t b = 0; b < bins; ++b) {
            m[b] = gain0 * m0[b] + gain1 * m1[b];
            f[b] = weight0 * f0[b] + weight1 * f1[b];
        }
    }
}

} // namespace kestro
