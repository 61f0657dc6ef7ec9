/*
 * Mixes two input planes into one, weighting the first by r and the second by 1 - r.
 * parameterChanged() publishes the ratio and the mode through atomics; process() picks the mode
 * once per block, then hands each frame to breedFixed() or breedRandom().
 */
#include "modules/spectral/SpectralBreeder.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

namespace kestro {

SpectralBreeder::SpectralBreeder(SpectralPlane plane, const char* typeId, const char* typeName)
    : KitModule({.typeId = typeId, .typeName = typeName, .ports = planePorts(plane, 2, 1)}), plane_(plane) {
    declare(RatioId, NumberDecl{.name = "Breed Ratio", .value = 0.5, .min = 0.0, .max = 1.0, .step = 0.01,
                                .precision = 3});
    declare(CrazyId, FlagDecl{.name = "Crazy Genetics", .value = false});
}

void SpectralBreeder::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == RatioId || id == ParamAllChanged)
        ratio_.store(finiteSettingWithin(value<double>(RatioId, 0.5), 0.0, 1.0), std::memory_order_relaxed);
    if (id == CrazyId || id == ParamAllChanged)
        crazy_.store(value<bool>(CrazyId, false), std::memory_order_relaxed);
}

void SpectralBreeder::breedFixed(const float* a, const float* b, float* out, std::uint32_t bins) const {
    // Read once per frame, so both weights in it come from one ratio; with r = 0.25, a = 8 and b =
    // 4 give 2 + 3 = 5.
    const float r = static_cast<float>(ratio_.load(std::memory_order_relaxed));
    const float rest = 1.0f - r;
    for (std::uint32_t j = 0; j < bins; ++j)
        out[j] = r * a[j] + rest * b[j];
}

void SpectralBreeder::breedRandom(const float* a, const float* b, float* out, std::uint32_t bins) {
    const bool magnitude = plane_ == SpectralPlane::Magnitude;
    for (std::uint32_t j = 0; j < bins; ++j) {
        // A draw of 0 gives weight 0, all B, and one of 2147483647 gives weight 1, all A.
        const float w = static_cast<float>(random_.draw() * (1.0 / 2147483647.0));
        // The planes round differently: magnitudes take the B term and the sum in double and
        // narrow once at the end, frequencies stay in float throughout.
        if (magnitude)
            out[j] = static_cast<float>(static_cast<double>(w * a[j]) +
                                        (1.0 - static_cast<double>(w)) * static_cast<double>(b[j]));
        else
            out[j] = (1.0f - w) * b[j] + w * a[j];
    }
}

void SpectralBreeder::process() {
    const bool frequency = plane_ == SpectralPlane::Frequency;
    float*** in = frequency ? frequencyIn : magnitudeIn;
    float** out = frequency ? frequencyOut[0] : magnitudeOut[0];
    const bool crazy = crazy_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i) {
        if (crazy)
            breedRandom(in[AIn][i], in[BIn][i], out[i], dspInfo->numBins);
        else
            breedFixed(in[AIn][i], in[BIn][i], out[i], dspInfo->numBins);
    }
}

} // namespace kestro
