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
        divisor_.store(value<std::int32_t>(DivideById, 1), std::memory_order_relaxed);
        count_.store(0, std::memory_order_relaxed);
    }
}

double GateTriggerDivider::step(double gate, double reset) {
    std::int32_t count = count_.load(std::memory_order_relaxed);
    if (reset == 1.0) {
        count = 0;
        armed_ = true;
    }
    const double out = follow(gate, [&](double held) {
        if (++count < divisor_.load(std::memory_order_relaxed))
            return held;
        count = 0;
        return gate;
    });
    count_.store(count, std::memory_order_relaxed);
    return out;
}

} // namespace kestro
