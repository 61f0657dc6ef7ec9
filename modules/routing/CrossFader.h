#pragma once

#include "modules/routing/RampedCrossfade.h"

namespace kestro {

// One stereo signal from two: output L/R = g1 x inputs 1/2 + g2 x inputs 3/4.
class CrossFader : public RampedCrossfade {
public:
    CrossFader();
    void process() override;
    void processSample() override;
};

} // namespace kestro
