#pragma once

#include "engine/module/ParameterDecl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestro::sync_modules {

// The numerator and denominator choices the sync modules share: "1" to
// "64", and the powers of two "1" to "32".
inline constexpr const char* kNumerators[] = {
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15", "16",
    "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32",
    "33", "34", "35", "36", "37", "38", "39", "40", "41", "42", "43", "44", "45", "46", "47", "48",
    "49", "50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "60", "61", "62", "63", "64"};
inline constexpr const char* kDenominators[] = {"1", "2", "4", "8", "16", "32"};

inline constexpr ChoiceDecl kNumeratorDecl{.name = "Time signature numerator", .choices = kNumerators, .value = 3};
inline constexpr ChoiceDecl kDenominatorDecl{.name = "Time signature denominator", .choices = kDenominators, .value = 2};

// A choice index as the numerator or denominator it stands for; out of range
// or NaN indices give values no signature accepts (0).
inline std::int32_t numeratorOf(double index) {
    return index >= 0 && index <= 63 ? static_cast<std::int32_t>(index) + 1 : 0;
}
inline std::int32_t denominatorOf(double index) {
    return index >= 0 && index <= 5 ? std::int32_t{1} << static_cast<std::int32_t>(index) : 0;
}

// A stored or received BPM is not held to the parameter's range: a tempo
// the record can carry (0.001 to 999.999), 120 for not a number.
inline double playableTempo(double bpm) { return std::isnan(bpm) ? 120.0 : std::clamp(bpm, 0.001, 999.999); }

} // namespace kestro::sync_modules
