#pragma once

#include "modules/values/StackModule.h"

#include <cstdint>

namespace kestro {

// Pushes and pops sample values on triggers ("Stack").
class SampleStack : public StackModule<Sample> {
public:
    enum Inputs : std::uint32_t { ValueIn, PopIn, PushIn };
    enum Outputs : std::uint32_t { ValueOut, EmptyOut };

    // GUI thread.
    SampleStack();

    // Render thread.
    void process() override;
    void processSample() override;

private:
    // One instant: the popped value (0 without a pop) and the empty trigger.
    void step(Sample value, Sample pop, Sample push, bool lifo, Sample& out, Sample& empty);
};

} // namespace kestro
