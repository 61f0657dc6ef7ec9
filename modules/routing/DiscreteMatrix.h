#pragma once

#include "modules/routing/Matrix2.h"

#include <cstdint>

namespace kestro {

#if VORBEL_HAS_DISCRETE
// An N x N matrix of discrete ports: every output gets, whole and in order,
// the events of each input routed to it, grouped by input (input 0's
// first), within the port's room of one event a sample. No fades; a closed
// route simply stops its events.
// Type identifier "com.kestro.DiscreteMatrix_<N>". Only the build with the
// discrete kind has it.
class DiscreteMatrix : public Matrix2 {
public:
    explicit DiscreteMatrix(std::int32_t count);

    void process() override;
};
#endif

} // namespace kestro
