#pragma once

#include "modules/spectral/SpectralUsingGraph.h"

#include <cstdint>
#include <memory>

namespace kestro {

// Delays every bin by its own number of frames: bin j's frequency and
// magnitude leave trunc(delay_j x L x 0.0002) frames later, delay_j being
// its curve value in ms (0 .. 5000) and L the frames the rings hold: five
// seconds of frames, rounded up to a power of two in the rounded variant
// ("Bin Delay"). The other variant ("Bin Delay (wrong)") keeps exactly five
// seconds and still wraps its rows with AND L - 1, as saved layouts expect.
class SpectralBinDelay : public SpectralUsingGraph {
public:
    enum Inputs : std::uint32_t { FrequencyIn = 0, MagnitudeIn = 1 };
    enum Outputs : std::uint32_t { FrequencyOut = 0, MagnitudeOut = 1 };

    explicit SpectralBinDelay(bool rounded = true);
    ~SpectralBinDelay() override;

    float getDisplayMinimum() const override { return 0.0f; }
    float getDisplayMaximum() const override { return 5000.0f; }
    float getMaximumValue() const override { return 5000.0f; }
    float getMinimumValue() const override { return 0.0f; }

    // GUI thread.
    void setBinValue(std::int32_t index, float value) override;
    void postLoad() override;
    // Render thread.
    void process() override;
    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;
    void start() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    std::int32_t ringLength() const { return length_; }
    // Frames bin j is delayed by now.
    std::int32_t delayFrames(std::int32_t bin) const;

private:
    void allocateRings();

    const bool rounded_;
    std::int32_t length_ = 0;  // L; 0 without rings (passes through)
    float framesPerMs_ = 0.0f;
    std::unique_ptr<RelaxedAtomic<float>[]> delays_;  // bins, in frames
    std::unique_ptr<float[]> frequencyRing_;          // L rows of bins
    std::unique_ptr<float[]> magnitudeRing_;
    std::int32_t mask_ = 0;
    std::int32_t row_ = 0;  // the row the next frame goes to
};

} // namespace kestro
