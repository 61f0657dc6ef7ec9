/*
 * Searches the spectral frames of each block for one winning bin and holds its pair of values on
 * the two audio outputs, so they can change only where a new block starts. The name of the
 * frequency output is rebuilt from the sample rate, apart from this audio path.
 */
#include "modules/spectral/SpectralToFreqAmp.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {
namespace to_freq_amp {
// The null entry gives no fixed name: updateChannelNames builds that one, as its upper limit
// depends on the sample rate.
constexpr const char* kOutputNames[] = {nullptr, "Amplitude Output [0, 1]"};
} // namespace to_freq_amp
} // namespace

SpectralToFreqAmp::SpectralToFreqAmp()
    : KitModule({.typeId = "com.kestro.SpectralToFreqAmp", .typeName = "Spectral To Loudest Freq/Amp",
                 .ports = {.sampleOut = 2, .magnitudeIn = 1, .frequencyIn = 1},
                 .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                 .outputNames = to_freq_amp::kOutputNames}) {}

void SpectralToFreqAmp::updateChannelNames() {
    KitModule::updateChannelNames();
    if (!dspInfo || outputs.size() <= FrequencyOut)
        return;
    char name[64];
    // At 44100 Hz this gives "Frequency Output (Hz) [0, 22050.000000]".
    std::snprintf(name, sizeof name, "Frequency Output (Hz) [0, %f]", dspInfo->sampleRate * 0.5);
    outputs[FrequencyOut].name = name;
}

void SpectralToFreqAmp::process() {
    float frequency = 0.0f;
    float magnitude = 0.0f;
    for (std::int32_t k = 0; k < dspInfo->framesPerBuffer; ++k) {
        const float* f = frequencyIn[0][k];
        const float* m = magnitudeIn[0][k];
        for (std::uint32_t b = 0; b < dspInfo->numBins; ++b) {
            // A NaN in either plane fails its comparison, so such a bin is passed over.
            if (f[b] > 0.0f && m[b] > magnitude) {
                frequency = f[b];
                magnitude = m[b];
            }
        }
    }
    std::fill_n(sampleOut[FrequencyOut], dspInfo->bufferSize, static_cast<Sample>(frequency));
    std::fill_n(sampleOut[AmplitudeOut], dspInfo->bufferSize, static_cast<Sample>(magnitude));
}

} // namespace kestro
