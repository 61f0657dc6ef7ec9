#pragma once

#include "engine/core/Sample.h"

#include <cstdint>

namespace kestro {

// The six ways the pool players read a row of pool audio between frames.
// A row has two guard frames before frame 0 and 39 after the last, so
// reads from 2 before to 3 after a position stay inside it.
namespace pool_interpolation {

enum Type : std::int32_t { Truncation, Rounding, Linear2, Spline4, Hermite4, Spline6 };

// The choice names, in Type order.
extern const char* const kNames[6];

// The sample of row x at position p (0 for an unknown type).
double at(const Sample* x, double p, std::int32_t type);

// The same, with the position first raised to the first frame whose taps
// lie inside the row's guard frames (1 for the 4-point types, 2 for the
// 6-point one).
double atClamped(const Sample* x, double p, std::int32_t type);

} // namespace pool_interpolation
} // namespace kestro
