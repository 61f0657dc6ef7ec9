#include "modules/spectral/SpectralCherizer.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/midiconv/NoteRules.h"

#include <algorithm>

namespace kestro {

SpectralCherizer::SpectralCherizer()
    : KitModule({.typeId = "com.kestro.SpectralCherizer", .typeName = "Spectral Cherizer",
                 .ports = {.magnitudeIn = 1, .magnitudeOut = 1, .frequencyIn = 1, .frequencyOut = 1},
                 .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2}) {}

// The note is range-checked as a real number before it becomes an int, so
// an infinite frequency never reaches the conversion.
float SpectralCherizer::snapped(float hz) {
    std::int32_t note = 0;
    float cents = 0.0f;
    if (!note_rules::noteOfFrequency(hz, note, cents))
        return hz;
    return static_cast<float>(note_rules::noteFrequency(note, 0.0f));
}

void SpectralCherizer::process() {
    const std::uint32_t bins = dspInfo->numBins;
    for (std::int32_t k = 0; k < dspInfo->framesPerBuffer; ++k) {
        std::copy_n(magnitudeIn[0][k], bins, magnitudeOut[0][k]);
        const float* in = frequencyIn[0][k];
        float* out = frequencyOut[0][k];
        for (std::uint32_t b = 0; b < bins; ++b)
            out[b] = snapped(in[b]);
    }
}

} // namespace kestro
