#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// The pitch scaler: output bin j takes input bin trunc(j / s) with its
// frequency times s (no interpolation), and an output bin left at 0 Hz
// takes the bin below it, so scaling up fills the gaps and scaling down
// leaves the top of the frame empty.
class FrequencyScaler : public KitModule {
public:
    enum ParameterIds : std::int32_t { ScaleId = 0 };
    enum Ports : std::uint32_t { PlaneIn = 0, PlaneOut = 0 };

    FrequencyScaler();

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Render thread: one frame of M bins.
    static void scaleFrame(double scale, const float* frequencyIn, const float* magnitudeIn, float* frequencyOut,
                           float* magnitudeOut, std::uint32_t bins);

private:
    std::atomic<double> scale_{1.0};
};

} // namespace kestro
