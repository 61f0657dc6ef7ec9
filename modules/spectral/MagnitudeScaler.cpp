/*
 * Multiplies each magnitude by one gain, which parameterChanged() publishes through an atomic and
 * process() applies to the frames of the block.
 */
#include "modules/spectral/MagnitudeScaler.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

namespace kestro {

MagnitudeScaler::MagnitudeScaler()
    : KitModule({.typeId = "com.kestro.MagnitudeScaler", .typeName = "Magnitude Scaler",
                 .ports = {.magnitudeIn = 1, .magnitudeOut = 1}}) {
    declare(ScaleId, NumberDecl{.name = "Scale", .value = 1.0, .min = 0.0, .max = 2.0, .step = 0.01, .unit = "x",
                                .precision = 3});
}

void MagnitudeScaler::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    // The setting is held to 0 .. 2 here, so the render loop needs no check of its own.
    if (id == ScaleId || id == ParamAllChanged)
        scale_.store(static_cast<float>(finiteSettingWithin(value<double>(ScaleId, 1.0), 0.0, 2.0)),
                     std::memory_order_relaxed);
}

void MagnitudeScaler::process() {
    // Loaded once, so a change made during the block takes effect at the next block and not
    // between two frames.
    const float s = scale_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i) {
        const float* in = magnitudeIn[0][i];
        float* out = magnitudeOut[0][i];
        for (std::uint32_t k = 0; k < dspInfo->numBins; ++k)
            out[k] = s * in[k];
    }
}

} // namespace kestro
