#pragma once

#include "engine/module/DiscreteEvent.h"
#include "engine/module/DiscreteRoom.h"

#include <vector>

namespace kestro {

#if VORBEL_HAS_DISCRETE
// Appends to `out` one copy of every event of `in`, in order, with the value
// of each value event replaced by f(value); events of other kinds pass
// whole. Render thread: `out` keeps its room, which several cables into
// the input can overfill.
template <class F>
void mapValueEvents(const std::vector<DiscreteEvent>& in, std::vector<DiscreteEvent>& out, F&& f) {
    for (const DiscreteEvent& event : in) {
        DiscreteEvent mapped = event;
        if (event.kind == DiscreteEvent::kValue)
            mapped.value = f(event.value);
        emitWithinRoom(out, mapped);
    }
}

// The one-sample form of a discrete mapping from in to out: one-sample
// pulls leave both event sides to the module, so out is emptied before and
// in after the sample that block() computes.
template <class Block>
void mapOneSample(std::vector<DiscreteEvent>& in, std::vector<DiscreteEvent>& out, Block&& block) {
    out.clear();
    block();
    in.clear();
}
#endif

} // namespace kestro
