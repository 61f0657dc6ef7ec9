/*
 * Flips each frame's frequencies against its own highest one, in two passes because the top must
 * be known before the first bin is written.
 */
#include "modules/spectral/FrequencyInversion.h"

#include "engine/dsp/DSPInfo.h"

namespace kestro {

FrequencyInversion::FrequencyInversion()
    : KitModule({.typeId = "com.kestro.FrequencyInversion", .typeName = "Frequency Inversion",
                 .ports = {.frequencyIn = 1, .frequencyOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                 .guiState = 2}) {}

void FrequencyInversion::invertFrame(const float* in, float* out, std::uint32_t bins) {
    // Starting at 0 keeps negative and NaN bins from becoming the top. Inputs of 100, 300 and 250
    // give 200, 0 and 50.
    float top = 0.0f;
    for (std::uint32_t j = 0; j < bins; ++j)
        if (in[j] > top)
            top = in[j];
    for (std::uint32_t j = 0; j < bins; ++j)
        out[j] = top - in[j];
}

void FrequencyInversion::process() {
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i)
        invertFrame(frequencyIn[0][i], frequencyOut[0][i], dspInfo->numBins);
}

} // namespace kestro
