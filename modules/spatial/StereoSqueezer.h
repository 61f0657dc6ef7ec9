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
    // Any thread: the width applies from the next block, unsmoothed.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    struct Weights {
        double own, other;
    };
    // Render thread: a and b of the width last published.
    Weights weights() const;

    std::atomic<double> width_{1.0};
};

} // namespace kestro
