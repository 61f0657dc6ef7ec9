#include "modules/routing/DiscreteMatrix.h"

#include <cstdio>
#include <string>

namespace kestro {

#if VORBEL_HAS_DISCRETE

namespace {
namespace discrete_matrix {

std::string typeIdFor(std::int32_t count) {
    char text[64];
    std::snprintf(text, sizeof text, "com.kestro.DiscreteMatrix_%d", count);
    return text;
}

} // namespace discrete_matrix
} // namespace

DiscreteMatrix::DiscreteMatrix(std::int32_t count)
    : Matrix2({.typeId = discrete_matrix::typeIdFor(count).c_str(), .typeName = "Discrete Matrix",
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
