#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestro {

// Works on the bins above a floor that follows the loudest magnitude seen
// (peak x "Min mag value"): the k-th loudest of them takes the magnitude of
// the k-th quietest, for k below trunc(B x "Invert ratio"); at ratio 1 their
// loudness order is reversed. Frequencies pass unchanged. The peak only
// grows, and only finite magnitudes raise it.
class SpectralInverter : public KitModule {
public:
    enum ParameterIds : std::int32_t { RatioId = 0, MinMagnitudeId = 1 };
    enum Inputs : std::uint32_t { FrequencyIn = 0, MagnitudeIn = 1 };
    enum Outputs : std::uint32_t { FrequencyOut = 0, MagnitudeOut = 1 };

    SpectralInverter();

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;

    std::int32_t pairCount() const { return pairCount_; }
    double peakMagnitude() const { return peak_; }

private:
    using Bin = std::pair<float, std::int32_t>;  // magnitude, bin

    void reserveLists();
    void applyRatio();
    void invertFrame(const float* in, float* out, float floor);

    std::atomic<std::int32_t> pairCount_{0};
    std::atomic<double> minRelative_{0.001};
    double peak_ = 0.0;
    std::vector<Bin> loudAscending_;
    std::vector<Bin> loudDescending_;
    std::vector<Bin> quiet_;
};

} // namespace kestro
