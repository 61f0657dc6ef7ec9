#include "modules/routing/DiscreteMatrix.h"

#include "engine/module/NumberedTypeId.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE

namespace {

// Several inputs routed to one output can bring more than its room of one
// event a sample. The output never grows on the render thread: once full,
// an event takes the last place unless it lies before the one there, so
// the block still ends on its latest event (inputs are copied one after
// the other, not in time order).
void copyWithinRoom(std::vector<DiscreteEvent>& out, const std::vector<DiscreteEvent>& events) {
    for (const DiscreteEvent& e : events) {
        if (out.size() < out.capacity())
            out.push_back(e);
        else if (!out.empty() && e.offset >= out.back().offset)
            out.back() = e;
    }
}

} // namespace

DiscreteMatrix::DiscreteMatrix(std::int32_t count)
    : Matrix2({.typeId = numberedTypeId("DiscreteMatrix", count).c_str(), .typeName = "Discrete Matrix",
               .ports = {.discreteIn = static_cast<std::uint32_t>(count),
                         .discreteOut = static_cast<std::uint32_t>(count)}},
              count, false) {}

void DiscreteMatrix::process() {
    for (std::uint32_t out = 0; out < discreteOutCount; ++out)
        discreteOut[out].clear();
    for (std::int32_t in = 0; in < matrixSize; ++in) {
        const std::vector<DiscreteEvent>& events = discreteIn[in];
        if (events.empty())
            continue;
        for (std::int32_t out = 0; out < matrixSize; ++out)
            if (routed(in, out))
                copyWithinRoom(discreteOut[out], events);
    }
}

#endif

} // namespace kestro
