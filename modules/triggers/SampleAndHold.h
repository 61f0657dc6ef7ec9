#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Sample and Hold": takes the signal when the trigger rises above 0, falls
// below 0 or changes sign ("Trigger Type"), and holds it until the next
// such edge. Sample by sample, block and one-sample forms alike.
class SampleAndHold : public KitModule {
public:
    enum ParameterIds : std::int32_t { TriggerTypeId = 0 };
    enum Inputs : std::uint32_t { SignalIn, TriggerIn };
    enum TriggerType : std::int32_t { RisingEdge = 0, FallingEdge = 1, EitherEdge = 2 };

    // GUI thread.
    SampleAndHold();
    // Any thread: the type and the polarity change at the next sample.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    double step(double signal, double trigger);

    std::atomic<std::int32_t> triggerType{RisingEdge};
    // Asks the render thread to set the polarity to +1: a polarity written
    // from here would be lost under the render thread's own write of it.
    std::atomic<bool> typeChanged{false};

    // Render thread only.
    std::int32_t polarity = 1;
    double held = 0.0;
    bool armed = true;
};

} // namespace kestro
