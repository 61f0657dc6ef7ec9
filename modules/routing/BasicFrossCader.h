#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// One stereo signal over two, the position read sample by sample from the
// "Fade value [0,1]" input (not clamped), no smoothing.
class BasicFrossCader : public KitModule {
public:
    enum ParameterIds : std::int32_t { TypeId = 0 };
    enum Inputs : std::uint32_t { Left, Right, FadeIn };

    BasicFrossCader();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;
    void processSample() override;

private:
    RelaxedAtomic<std::int32_t> law_{0};
};

} // namespace kestro
