#pragma once

#include "engine/module/DiscreteEvent.h"

#if VORBEL_HAS_DISCRETE

#include "modules/values/StackModule.h"

#include <cstdint>

namespace kestro {

// Pushes discrete events and pops them one per trigger event, step by step
// of the merged discrete inputs ("Discrete Stack").
class DiscreteStack : public StackModule<DiscreteEvent> {
public:
    enum Inputs : std::uint32_t { EventIn, PopIn, PushIn };
    enum Outputs : std::uint32_t { EventOut, EmptyOut };

    // GUI thread.
    DiscreteStack();

    // Render thread.
    void process() override;

private:
    bool triggers(const DiscreteInputStep& step, std::uint32_t input) const;
};

} // namespace kestro

#endif
