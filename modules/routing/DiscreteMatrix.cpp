#include "modules/routing/DiscreteMatrix.h"

#include "engine/module/NumberedTypeId.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE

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
                discreteOut[out].insert(discreteOut[out].end(), events.begin(), events.end());
    }
}

#endif

} // namespace kestro
