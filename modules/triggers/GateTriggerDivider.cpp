/*
 * Counts pulses as follow() meets them and passes one in n. The divisor and a restart request
 * reach the render thread as atomics, while the count belongs to step() alone.
 */
#include "modules/triggers/GateTriggerDivider.h"

namespace kestro {

namespace {
constexpr const char* kDividerInputNames[] = {"Gate/Trigger Input", "Counter Reset Trigger Input"};
constexpr const char* kDividerOutputNames[] = {"Divided Output"};
} // namespace

GateTriggerDivider::GateTriggerDivider()
    : GatePulseModule("com.kestro.GateTriggerDivider", "Gate/Trigger Divider", kDividerInputNames,
                      kDividerOutputNames) {
    declare(DivideById, IntDecl{.name = "Divide by", .value = 1, .min = 1, .max = 128, .curve = CurveSteps});
}

void GateTriggerDivider::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == DivideById || id == ParamAllChanged) {
        // Stored before the flag's release, so the step that acquires the flag also sees the new
        // divisor.
        divisor_.store(value<std::int32_t>(DivideById, 1), std::memory_order_relaxed);
        restart_.store(true, std::memory_order_release);
    }
}

double GateTriggerDivider::step(double gate, double reset) {
    // Loaded first: the exchange, a locked write, is rare.
    if (restart_.load(std::memory_order_relaxed) && restart_.exchange(false, std::memory_order_acquire))
        count_ = 0;
    if (reset == 1.0) {
        count_ = 0;
        // Re-arming makes a pulse that is already high count as the first one.
        armed_ = true;
    }
    return follow(gate, [&](double held) {
        // With a divisor of 3, pulses one and two return the held value and the third returns its
        // gate.
        if (++count_ < divisor_.load(std::memory_order_relaxed))
            return held;
        count_ = 0;
        return gate;
    });
}

} // namespace kestro
