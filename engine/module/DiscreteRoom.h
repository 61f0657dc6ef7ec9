#pragma once

#include "engine/module/DiscreteEvent.h"

#include <cstdint>
#include <vector>

namespace kestro {

#if VORBEL_HAS_DISCRETE
// The engine reserves a discrete port room for one event a sample. A
// module that answers every event of an input, or a port that several
// cables feed, may have more to send: once the room is full, each new
// event takes the place of the last one, so the port never grows on the
// render thread and still ends the block on the latest value.
inline void emitWithinRoom(std::vector<DiscreteEvent>& out, const DiscreteEvent& event) {
    if (out.size() < out.capacity())
        out.push_back(event);
    else if (!out.empty())
        out.back() = event;
}

inline void emitValueWithinRoom(std::vector<DiscreteEvent>& out, std::uint32_t offset, double value) {
    DiscreteEvent event;
    event.offset = offset;
    event.value = value;
    emitWithinRoom(out, event);
}

// True while the output takes one more event without growing.
inline bool hasDiscreteRoom(const std::vector<DiscreteEvent>& out) { return out.size() < out.capacity(); }
#endif

} // namespace kestro
