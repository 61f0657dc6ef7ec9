#include "modules/spectral/SpectralSustain.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/spectral/GateBlock.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace spectral_sustain {
constexpr const char* kInputNames[] = {"Sustain Gate Input", "Reset Trigger Input"};
} // namespace spectral_sustain
} // namespace

SpectralSustain::SpectralSustain()
    : KitModule({.typeId = "com.kestro.SpectralSustain", .typeName = "Spectral Sustain",
                 .ports = {.sampleIn = 2, .magnitudeIn = 1, .magnitudeOut = 1, .frequencyIn = 1, .frequencyOut = 1},
                 .inputNames = spectral_sustain::kInputNames}) {
    declare(MagnitudeMultiplierId, NumberDecl{.name = "Magnitude multiplier", .value = 0.965, .unit = "x"});
    declare(FrequencyMultiplierId,
            NumberDecl{.name = "Frequency multiplier", .value = 1.0, .min = 0.0, .max = 2.0, .unit = "x"});
}

void SpectralSustain::allocate() {
    if (dspInfo)
        heldFrequencies_.assign(static_cast<std::size_t>(std::max(1, dspInfo->framesPerBuffer)) * dspInfo->numBins, 0.0f);
}

void SpectralSustain::initDSP() {
    KitModule::initDSP();
    allocate();
}

void SpectralSustain::dspInfoChanged() {
    KitModule::dspInfoChanged();
    allocate();
}

void SpectralSustain::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == MagnitudeMultiplierId || id == ParamAllChanged) {
        // Held to 0 .. 1, NaN reading 0: a layout, link or OSC may hold any
        // number, and above 1 the held magnitudes would grow every block to
        // infinity (or NaN), which no later rise replaces while the gate is on.
        const double m = value<double>(MagnitudeMultiplierId, 0.965);
        magnitudeMultiplier_.store(m > 0.0 ? std::min(m, 1.0) : 0.0, std::memory_order_relaxed);
    }
    if (id == FrequencyMultiplierId || id == ParamAllChanged)
        frequencyMultiplier_.store(value<double>(FrequencyMultiplierId, 1.0), std::memory_order_relaxed);
}

// outM holds what this slot sent in the block before: a rise above it is
// taken at once, anything else decays it. A held value that is not finite
// never decays (and NaN is never risen above), so the input replaces it.
void SpectralSustain::sustainFrame(const float* inF, const float* inM, float* outF, float* outM, float* held,
                                   float magnitudeMul, float frequencyMul) const {
    for (std::uint32_t b = 0; b < dspInfo->numBins; ++b) {
        if (inM[b] > outM[b] || !std::isfinite(outM[b])) {
            outM[b] = inM[b];
            held[b] = inF[b];
            outF[b] = inF[b] * frequencyMul;
        } else {
            outM[b] *= magnitudeMul;
            outF[b] = held[b] * frequencyMul;
        }
    }
}

void SpectralSustain::process() {
    const std::int32_t block = dspInfo->bufferSize;
    const bool gate = gate_block::allOnes(sampleIn[GateIn], block);
    const bool reset = gate_block::anyOne(sampleIn[ResetIn], block);
    const auto magnitudeMul = static_cast<float>(magnitudeMultiplier_.load(std::memory_order_relaxed));
    const auto frequencyMul = static_cast<float>(frequencyMultiplier_.load(std::memory_order_relaxed));
    const std::uint32_t bins = dspInfo->numBins;
    for (std::int32_t k = 0; k < dspInfo->framesPerBuffer; ++k) {
        float* outF = frequencyOut[0][k];
        float* outM = magnitudeOut[0][k];
        if (reset) {
            std::fill_n(outF, bins, 0.0f);
            std::fill_n(outM, bins, 0.0f);
        }
        if (!gate) {
            std::copy_n(frequencyIn[0][k], bins, outF);
            std::copy_n(magnitudeIn[0][k], bins, outM);
            continue;
        }
        sustainFrame(frequencyIn[0][k], magnitudeIn[0][k], outF, outM,
                     heldFrequencies_.data() + static_cast<std::size_t>(k) * bins, magnitudeMul, frequencyMul);
    }
}

} // namespace kestro
