#pragma once

#include "modules/triggers/GatePulseModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// "Gate/Trigger Sequencer": steps through N switchable steps, one step per
// incoming pulse (a run of samples above 0), from "Start Point" to "End
// Point" forwards or backwards, and lets a pulse through only when its step
// is on. A sample of exactly 1.0 on the reset input goes back to the start.
class GateTriggerSequencer : public GatePulseModule<GateTriggerSequencer> {
public:
    // GUI thread. Step ids are 0 to steps - 1, then "Start Point" and
    // "End Point".
    explicit GateTriggerSequencer(int steps = 32);
    // Any thread: switches and points apply from the next sample; the
    // current step is never moved.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    std::int32_t startPointId() const { return steps_; }
    std::int32_t endPointId() const { return steps_ + 1; }
    // Any thread: the step played last (panels poll it).
    std::int32_t currentStep() const { return current_.load(std::memory_order_relaxed); }

private:
    friend class GatePulseModule<GateTriggerSequencer>;
    double step(double gate, double reset);
    std::int32_t pointIndex(std::int32_t id, std::int32_t fallback);

    const std::int32_t steps_;
    std::unique_ptr<std::atomic<bool>[]> switches_;
    std::atomic<std::int32_t> startIndex_{0};
    std::atomic<std::int32_t> endIndex_{0};
    std::atomic<std::int32_t> current_{0};
};

} // namespace kestro
