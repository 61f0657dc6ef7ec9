#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Deconcrisseur": a stereo sample-rate and bit-depth reducer. Each new
// input value is held for H more samples ("Sample Rate": H = (1 - v) x 100)
// and quantised to Q steps per unit ("Bit Depth": Q = 2^trunc(10 v)).
class Deconcrisseur : public KitModule {
public:
    enum ParameterIds : std::int32_t { SampleRateId = 0, BitDepthId = 1 };

    // GUI thread.
    Deconcrisseur();
    // Any thread: the settings apply from the next block.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

    // One quantised value: trunc(q x x + 0.5) / q, the integer saturated.
    static double quantise(double x, std::int32_t q, float stepSize);

private:
    std::atomic<std::int32_t> hold_{0};
    std::atomic<std::int32_t> steps_{1024};
    std::atomic<float> stepSize_{1.0f / 1024.0f};
    std::int32_t counter_ = 0;
    double held_[2] = {0.0, 0.0};
};

} // namespace kestro
