#pragma once

#include "engine/module/GrowingLineModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// "Comb Filter 2": a feedback comb whose delay in samples (fractional,
// input 1) and damping low-pass frequency (input 2) are read every sample.
// Per sample: state = (1 - k)(feedback x tap + x) + k state, with
// k = (1 - 2 f T)^2 and tap the state written trunc(delay) samples ago; the
// state enters a power-of-two line written backwards, and the output is a
// four-point Hermite interpolation of the line at the delay (at least 1).
//
// The line grows as GrowingLineModule says; a delay beyond the line is
// limited to it until a larger line comes. The damping frequency is held
// within 0 to the sample rate, where the low pass is stable; 0 (or NaN)
// means half the rate.
class CombFilter2 : public GrowingLineModule {
public:
    enum ParameterIds : std::int32_t { FeedbackId = 0 };
    enum Inputs : std::uint32_t { SignalIn, DelayIn, FrequencyIn };
    enum Outputs : std::uint32_t { SignalOut };

    // GUI thread.
    CombFilter2();

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    // GUI thread, processing held off.
    void start() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    double combOne(double x, double delay, double hz, double feedback);

    std::atomic<double> feedback{0.5};
    double state = 0.0;

};

} // namespace kestro
