#pragma once

#include <cstdint>

namespace kestro::logic_operators {

// The comparisons and logic operations of the two logic modules (Binary
// Logic Operator, Logic Gate), in the order of their "Operator" choice. A
// nonzero argument is true; XOR is true when at least one argument is true
// and the two differ, so 1 XOR 2 is true. The modules differ only in XNOR,
// which each defines itself.
enum Operator : std::int32_t {
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Equal,
    Different,
    And,
    Or,
    Xor,  // at least one true and the two differ: 1 and 2 give true
    Nand,
    Nor,
    Xnor,
    OperatorCount,
};

inline bool less(double l, double r) { return l < r; }
inline bool lessOrEqual(double l, double r) { return l <= r; }
inline bool greater(double l, double r) { return l > r; }
inline bool greaterOrEqual(double l, double r) { return l >= r; }
inline bool equal(double l, double r) { return l == r; }
inline bool different(double l, double r) { return l != r; }
inline bool both(double l, double r) { return l != 0.0 && r != 0.0; }
inline bool either(double l, double r) { return l != 0.0 || r != 0.0; }
inline bool exclusive(double l, double r) { return (l != 0.0 || r != 0.0) && l != r; }
inline bool notBoth(double l, double r) { return l == 0.0 || r == 0.0; }
inline bool neither(double l, double r) { return l == 0.0 && r == 0.0; }

inline constexpr const char* kChoices[OperatorCount] = {
    "Less than", "Less than or equal", "Greater than", "Greater than or equal", "Equal", "Different",
    "And",       "Or",                 "XOR",          "NAND",                  "NOR",   "XNOR",
};

// The module's name once an operator is chosen.
inline constexpr const char* kNames[OperatorCount] = {
    "<", "<=", ">", ">=", "==", "!=", "And", "Or", "XOR", "NAND", "NOR", "XNOR",
};

} // namespace kestro::logic_operators
