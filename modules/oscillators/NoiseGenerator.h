#pragma once

#include "engine/dsp/ModuleRandom.h"
#include "engine/module/KitModule.h"
#include "modules/oscillators/PinkNoiseState.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Noise": white, pink or high-passed triangular noise, a new value every
// sample or, in the triggered variant, on each trigger sample of exactly 1.0.
// White and triangular values come from the module's own generator in
// rand()'s range: no process-wide lock on the render thread, and no
// sequence that other modules or threads shift.
class NoiseGenerator : public KitModule {
public:
    enum ParameterIds : std::int32_t { NoiseTypeId = 0 };
    enum NoiseType : std::int32_t { White = 0, Pink = 1, HighPassedTriangular = 2 };
    enum Inputs : std::uint32_t { TriggerIn };
    enum Outputs : std::uint32_t { NoiseOut };

    // GUI thread; triggered != 0 gives the triggered variant.
    explicit NoiseGenerator(int triggered = 0);

    // Any thread: "Noise Type" takes effect at the next block.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread: a fresh pink state.
    void initDSP() override;
    // Render thread.
    void process() override;
    void processSample() override;

    // Tests, not while rendering: from here on as a module made with this
    // seed (the first triangular value drawn again).
    void seedRandom(std::uint64_t seed);

private:
    double nextValue(std::int32_t type);
    double nextTriangular();

    const bool triggered;
    ModuleRandom random;
    std::atomic<std::int32_t> noiseType{White};
    PinkNoiseState pink;
    double current = 0.0;
    double previous = 0.0;
    double diff1 = 0.0;
    double diff2 = 0.0;
    double held = 0.0;
};

} // namespace kestro
