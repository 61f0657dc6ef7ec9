#pragma once

#include "modules/routing/FadeLawModule.h"

#include <cstdint>

namespace kestro {

// Two stereo signals into one, the position read sample by sample from the
// "Fade value [0,1]" input (not clamped), no smoothing.
class BasicCrossFader : public FadeLawModule {
public:
    enum Inputs : std::uint32_t { FirstLeft, FirstRight, SecondLeft, SecondRight, FadeIn };

    BasicCrossFader();
    void process() override;
    void processSample() override;
};

} // namespace kestro
