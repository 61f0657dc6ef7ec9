#pragma once

#include "engine/dsp/ModuleRandom.h"
#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Random": a new value in [-1, 1) at the rate of the frequency input, held
// or glided towards, times the amplitude input. A frequency of 0 or of the
// sample rate or more gives white noise. The values come from the module's
// own generator in rand()'s range.
class VorbelRandom : public KitModule {
public:
    enum ParameterIds : std::int32_t { InterpolateId = 0 };
    enum Inputs : std::uint32_t { FrequencyIn, AmplitudeIn };
    enum Outputs : std::uint32_t { RandomOut };

    // GUI thread.
    VorbelRandom();

    // GUI thread, while the ports are built: the frequency input names the
    // sample rate.
    void updateChannelNames() override;
    // Processing held off: the period follows the new rate.
    void dspInfoChanged() override;
    // Any thread: the mode takes effect at the next block.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

    // Tests, not while rendering: the values from here on repeat for one seed.
    void seedRandom(std::uint64_t seed) { random.seed(seed); }

private:
    void updatePeriod(double magnitude);
    double step(double amplitude, bool interpolating);
    double uniform();

    std::atomic<bool> interpolate{false};
    ModuleRandom random;
    double current = 0.0;  // the value held, or where the glide starts
    double target = 0.0;
    double slope = 0.0;
    std::int32_t counter = 1;
    std::int32_t period = 0;
    double lastFrequency = -1.0;
};

} // namespace kestro
