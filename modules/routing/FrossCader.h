#pragma once

#include "modules/routing/RampedCrossfade.h"

namespace kestro {

// One stereo signal to two: outputs 1/2 = g1 x input, outputs 3/4 = g2 x input.
class FrossCader : public RampedCrossfade {
public:
    FrossCader();
    void process() override;
    void processSample() override;
};

} // namespace kestro
