#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestro {

// Sustains a spectrum bin by bin while the gate is held: a bin follows its
// input up at once and otherwise decays by "Magnitude multiplier" per
// block, sending the frequency it had at its last rise times "Frequency
// multiplier". The held magnitudes are the output frames themselves. Gate
// off: both planes pass. A reset trigger zeroes the held magnitudes.
class SpectralSustain final : public KitModule {
public:
    enum ParameterIds : std::int32_t { MagnitudeMultiplierId = 0, FrequencyMultiplierId = 1 };
    enum Inputs : std::uint32_t { GateIn = 0, ResetIn = 1 };

    SpectralSustain();

    // GUI thread, processing held off: the held frequencies, zeroed.
    void initDSP() override;
    void dspInfoChanged() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    void allocate();
    void sustainFrame(const float* inF, const float* inM, float* outF, float* outM, float* held, float magnitudeMul,
                      float frequencyMul) const;

    std::vector<float> heldFrequencies_;  // frames x bins
    std::atomic<double> magnitudeMultiplier_{0.965};
    std::atomic<double> frequencyMultiplier_{1.0};
};

} // namespace kestro
