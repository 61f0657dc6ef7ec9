#pragma once

#include "engine/dsp/ModuleRandom.h"
#include "engine/module/KitModule.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kestro {

// "Dither": reduces a signal in [-1, 1] to 1 to 24 bits. By default it adds
// high-passed triangular dither and feeds the rounding error back through
// 2z^-1 - z^-2 scaled by "Noise Shaping" (1 shapes the noise by
// (1 - z^-1)^2), limiting the result to [-1, 1]; or it only truncates
// (floor, no limiting). The dither and error state is never reset. The
// dither comes from the module's own generator in rand()'s range, so no
// process-wide lock is taken on the render thread.
class Dither : public KitModule {
public:
    enum ParameterIds : std::int32_t { BitDepthId = 0, NoiseShapingId = 1, TruncateOnlyId = 2 };
    enum Inputs : std::uint32_t { SignalIn };
    enum Outputs : std::uint32_t { SignalOut };
    static constexpr std::int32_t kChoiceCount = 13;

    // GUI thread.
    Dither();

    // Any thread: takes effect at the next sample.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

    // Tests, not while rendering: from here on as a module made with this
    // seed (the first dither value drawn again).
    void seedRandom(std::uint64_t seed);

    // Bits of choice k: 1, then 2k.
    static std::int32_t bitsOfChoice(std::int32_t k) { return k == 0 ? 1 : 2 * k; }

private:
    double reduce(double x);

    std::atomic<std::int32_t> bitDepthChoice{0};
    std::atomic<double> shaping{0.5};
    std::atomic<bool> truncateOnly{false};
    ModuleRandom random;
    double current = 0.0;
    double previous = 0.0;
    double error1 = 0.0;
    double error2 = 0.0;
    std::array<double, kChoiceCount> stepTable{};
};

} // namespace kestro
