#pragma once

#include "engine/module/GrowingLineModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// A fractionally delayed copy of the input (four-point cubic interpolation
// in a power-of-two delay line, the delay in samples from input 1, "Delay
// Length (in samples) [0, 65535]") followed by a first-order allpass whose
// coefficient follows the fraction of the delay. Runs in one-sample
// mode too. The line grows as GrowingLineModule says; until a larger line
// comes the delay reads positions modulo the line's size.
class AllpassFilter2 : public GrowingLineModule {
public:
    enum Inputs : std::uint32_t { SignalIn, DelayIn };
    enum Outputs : std::uint32_t { SignalOut };

    // GUI thread.
    AllpassFilter2();

    // GUI thread, processing held off.
    void start() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    // One sample through the line.
    double filter(double x, double delay);

    double previousOutput = 0.0;
    double previousInterpolated = 0.0;

};

} // namespace kestro
