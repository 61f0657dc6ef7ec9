#pragma once

#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <cstdint>
#include <limits>

// The names the operator and maths module tests (binary, logic, unary,
// conversions, gates) write alike, taken into a test's own namespace with
// `using namespace operator_test_vocabulary;`, so they are declared once.

namespace kestro::operator_test_vocabulary {

using test::changeParameter;
using test::ModuleHarness;
using test::requestedName;
using test::sameValue;

inline constexpr std::int32_t kBlock = 16;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace kestro::operator_test_vocabulary
