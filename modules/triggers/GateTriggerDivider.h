#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Gate/Trigger Divider": lets every n-th pulse through ("Divide by"),
// holding the value of its first sample while it lasts. A sample of exactly
// 1.0 on the reset input restarts the count.
class GateTriggerDivider : public KitModule {
public:
    enum ParameterIds : std::int32_t { DivideById = 0 };
    enum Inputs : std::uint32_t { GateIn, ResetIn };

    // GUI thread.
    GateTriggerDivider();
    // Any thread: a new divisor restarts the count.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    double step(double gate, double reset);

    std::atomic<std::int32_t> divisor_{1};
    std::atomic<std::int32_t> count_{0};
    double held_ = 0.0;
    bool armed_ = true;
};

} // namespace kestro
