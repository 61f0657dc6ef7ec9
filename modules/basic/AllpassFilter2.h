#pragma once

#include "engine/dsp/GrowingDelayLine.h"
#include "engine/idle/GuiIdleListener.h"
#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// A fractionally delayed copy of the input (four-point cubic interpolation
// in a power-of-two delay line, the delay in samples from input 1, "Delay
// Length (in samples) [0, 65535]") followed by a first-order allpass whose
// coefficient follows the fraction of the delay. Runs in one-sample
// mode too.
//
// The delay line (131072 samples) is made by initDSP or start and freed by
// stop; without one the output is silent. A delay that outgrows the line
// makes the render thread ask for a larger one (up to 2^23 samples); the
// module's GUI idle callback allocates it and the render thread swaps it in
// at its next block, handing the old line back to be freed there. Until
// then the delay reads positions modulo the line's size.
class AllpassFilter2 : public KitModule, public GuiIdleListener {
public:
    enum Inputs : std::uint32_t { SignalIn, DelayIn };
    enum Outputs : std::uint32_t { SignalOut };
    static constexpr std::uint32_t kInitialSize = 131072;
    // No growth once the line is larger than this.
    static constexpr std::uint32_t kGrowthLimit = 4194304;
    static constexpr std::uint32_t kMaxSize = 2 * kGrowthLimit;

    // GUI thread.
    AllpassFilter2();
    ~AllpassFilter2() override;

    // GUI thread, processing held off. initDSP also registers the idle
    // callback with the module's context.
    void initDSP() override;
    void start() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;
    // GUI thread: frees a line the render thread gave back and makes the
    // larger one it asked for.
    void OnIdle(double elapsedMs) override;

    // Samples in the current line; 0 without one. Render thread, or while
    // processing is held off.
    std::uint32_t getDelayLineSize() const;

private:
    // One sample through the line.
    double filter(double x, double delay);

    GrowingDelayLine delayLine{"AllpassFilter2", kInitialSize, kGrowthLimit};
    double previousOutput = 0.0;
    double previousInterpolated = 0.0;

};

} // namespace kestro
