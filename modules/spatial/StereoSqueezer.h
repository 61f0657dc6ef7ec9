#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Stereo Squeezer": narrows a stereo pair towards mono, out L = a L + b R,
// out R = b L + a R with a = w / 2 + 1/2 and b = (1 - w) / 2 for "Width" w.
class StereoSqueezer : public KitModule {
public:
    enum ParameterIds : std::int32_t { WidthId = 0 };

    // GUI thread.
    StereoSqueezer();
    // Any thread: the weights apply from the next block, unsmoothed.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    std::atomic<double> own_{1.0};
    std::atomic<double> other_{0.0};
};

} // namespace kestro
