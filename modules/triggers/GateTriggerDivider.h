#pragma once

#include "modules/triggers/GatePulseModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Gate/Trigger Divider": lets every n-th pulse through ("Divide by"),
// holding the value of its first sample while it lasts. A sample of exactly
// 1.0 on the reset input restarts the count.
class GateTriggerDivider : public GatePulseModule<GateTriggerDivider> {
public:
    enum ParameterIds : std::int32_t { DivideById = 0 };

    // GUI thread.
    GateTriggerDivider();
    // Any thread: a new divisor restarts the count.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    friend class GatePulseModule<GateTriggerDivider>;
    double step(double gate, double reset);

    std::atomic<std::int32_t> divisor_{1};
    // Asks the render thread to restart the count: a count written from
    // here would be lost under the render thread's own write of it.
    std::atomic<bool> restart_{false};

    // Render thread only.
    std::int32_t count_ = 0;
};

} // namespace kestro
