#pragma once

#include "engine/core/Sample.h"

#include <type_traits>

namespace kestro::test {

// How closely a computed output matches its reference: the 32-bit build
// carries float samples, so its signals lose digits on every port.
inline constexpr double kSampleTolerance = std::is_same_v<Sample, double> ? 1e-9 : 2e-5;

// A value as a port stores it.
inline double stored(double v) { return static_cast<double>(static_cast<Sample>(v)); }

} // namespace kestro::test
