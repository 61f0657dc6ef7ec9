#pragma once

#include "modules/routing/FadeLawModule.h"

#include <cstdint>

namespace kestro {

// One stereo signal over two, the position read sample by sample from the
// "Fade value [0,1]" input (not clamped), no smoothing.
class BasicFrossCader : public FadeLawModule {
public:
    enum Inputs : std::uint32_t { Left, Right, FadeIn };

    BasicFrossCader();
    void process() override;
    void processSample() override;
};

} // namespace kestro
