#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// Stretches each trigger into a gate of "Gate Time In Samples" samples,
// read on every sample; a trigger inside an open gate restarts it.
class TriggerToGate : public KitModule {
public:
    enum Inputs : std::uint32_t { TriggerIn, GateTimeIn };
    enum Outputs : std::uint32_t { GateOut };

    // GUI thread.
    TriggerToGate();

    // Render thread.
    void process() override;
    void processSample() override;

private:
    double step(double trigger, double gateTime);

    bool open_ = false;
    std::int64_t count_ = 0;
};

} // namespace kestro
