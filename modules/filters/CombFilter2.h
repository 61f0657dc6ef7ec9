#pragma once

#include "engine/dsp/GrowingDelayLine.h"
#include "engine/idle/GuiIdleListener.h"
#include "engine/module/KitModule.h"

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
// The line (131072 samples) is made by initDSP or start and freed by stop;
// without one the output is silent. A delay beyond the line is limited to
// it, and the render thread asks for a larger line (up to 2^23 samples),
// which the GUI idle callback allocates and the render thread swaps in at
// its next block, handing the old one back to be freed there. The damping
// frequency is held within 0 to the sample rate, where the low pass is
// stable; 0 (or NaN) means half the rate.
class CombFilter2 : public KitModule, public GuiIdleListener {
public:
    enum ParameterIds : std::int32_t { FeedbackId = 0 };
    enum Inputs : std::uint32_t { SignalIn, DelayIn, FrequencyIn };
    enum Outputs : std::uint32_t { SignalOut };
    static constexpr std::uint32_t kInitialSize = 131072;
    // No growth once the line is larger than this.
    static constexpr std::uint32_t kGrowthLimit = 4194304;
    static constexpr std::uint32_t kMaxSize = 2 * kGrowthLimit;

    // GUI thread.
    CombFilter2();
    ~CombFilter2() override;

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, while the ports are built.
    void updateChannelNames() override;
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
    double combOne(double x, double delay, double hz, double feedback);

    GrowingDelayLine delayLine{"CombFilter2", kInitialSize, kGrowthLimit};
    std::atomic<double> feedback{0.5};
    double state = 0.0;

};

} // namespace kestro
