#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace kestro {

// The nine crossfade laws shared by the crossfaders and fader-crosses: the
// first-side gain g1 (heard alone at the left end) and the second-side
// gain g2 (alone at the right end) at position p, angle theta = p pi / 2.
namespace crossfade {

inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kQuarterPi = 0.7853981633974483;
inline constexpr std::int32_t kLawCount = 9;

inline constexpr const char* kLawNames[] = {"Cos/Sin", "Linear/Linear", "Cos/Linear", "Linear/Sin", "Pow/Pow",
                                            "Pow/Linear", "Pow/Sin", "Cos/Pow", "Linear/Pow"};

struct Gains {
    double first = 0.0;
    double second = 0.0;
};

// The square root of a positive argument, 0 otherwise (NaN included).
inline double rootOrZero(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }

// linear1: the first side's linear term (1 - p as the caller computes it);
// root1: the argument of the first side's root; rightEnd: "Cos/Sin" gives
// exactly 0 on the first side. False for a law outside 0 .. 8.
inline bool lawGains(std::int32_t law, double p, double theta, double linear1, double root1, bool rightEnd,
                     Gains& g) {
    switch (law) {
    case 0:
        g = {rightEnd ? 0.0 : std::cos(theta), std::sin(theta)};
        return true;
    case 1:
        g = {linear1, p};
        return true;
    case 2:
        g = {std::cos(theta), p};
        return true;
    case 3:
        g = {linear1, std::sin(theta)};
        return true;
    case 4:
        g = {rootOrZero(root1), rootOrZero(p)};
        return true;
    case 5:
        g = {rootOrZero(root1), p};
        return true;
    case 6:
        g = {rootOrZero(root1), std::sin(theta)};
        return true;
    case 7:
        g = {std::cos(theta), rootOrZero(p)};
        return true;
    case 8:
        g = {linear1, rootOrZero(p)};
        return true;
    default:
        return false;
    }
}

// The fader parameter's value x (0 .. pi/2).
inline bool faderGains(std::int32_t law, double x, Gains& g) {
    return lawGains(law, x / kHalfPi, x, (kHalfPi - x) / kHalfPi, 1.0 - x / kHalfPi, x == kHalfPi, g);
}

// A fade value v read from an input (not clamped).
inline bool fadeValueGains(std::int32_t law, double v, bool zeroAtOne, Gains& g) {
    return lawGains(law, v, v * kHalfPi, 1.0 - v, 1.0 - v, zeroAtOne && v == 1.0, g);
}

} // namespace crossfade
} // namespace kestro
