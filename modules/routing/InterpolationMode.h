#pragma once

#include <cstdint>

namespace kestro {

// The six ways of reading a stored signal at a fractional position P:
// n = P truncated, x = P - n, y(j) the sample at position n + j.
enum InterpolationMode : std::int32_t {
    Truncation = 0,
    Rounding = 1,
    Linear2 = 2,
    Spline4 = 3,
    Hermite4 = 4,
    Spline6 = 5,
};

inline constexpr const char* kInterpolationNames[] = {"Truncation",      "Rounding",        "2-point linear",
                                                      "4-point spline4", "4-point hermite", "6-point spline"};

namespace interpolation {

// The least position a mode reads from (its taps below 0 stay inside).
inline double reach(std::int32_t mode) { return mode == Spline6 ? 2.0 : (mode == Spline4 || mode == Hermite4) ? 1.0 : 0.0; }

// How far past n the mode's farthest tap lies.
inline std::uint32_t farthestTap(std::int32_t mode) {
    switch (mode) {
    case Linear2:
        return 1;
    case Spline4:
    case Hermite4:
        return 2;
    case Spline6:
        return 3;
    default:
        return 0;
    }
}

// y(j) for j = -2 .. 3 is tap(j); only the mode's taps are asked for.
// Truncation and Rounding both give y(0) here (the caller rounds P first
// where a reader rounds).
template <class Tap>
double read(std::int32_t mode, double x, Tap&& tap) {
    switch (mode) {
    case Linear2:
        return (1.0 - x) * tap(0) + x * tap(1);
    case Spline4: {
        const double ym1 = tap(-1), y0 = tap(0), y1 = tap(1), y2 = tap(2);
        return y0 + (x / 2) * (y1 - ym1 + x * (ym1 - 2 * y0 + y1 +
                                               x * (3 * (ym1 - y2) + 9 * (y1 - y0) +
                                                    x * (5 * (y2 - ym1) + 15 * (y0 - y1) +
                                                         x * (2 * (ym1 - y2) + 6 * (y1 - y0))))));
    }
    case Hermite4: {
        const double ym1 = tap(-1), y0 = tap(0), y1 = tap(1), y2 = tap(2);
        return y0 + x * (0.5 * (y1 - ym1) +
                         x * (ym1 - 2.5 * y0 + 2 * y1 - 0.5 * y2 + x * (0.5 * (y2 - ym1) + 1.5 * (y0 - y1))));
    }
    case Spline6: {
        constexpr double k = 0.0416666679084301;
        const double ym2 = tap(-2), ym1 = tap(-1), y0 = tap(0), y1 = tap(1), y2 = tap(2), y3 = tap(3);
        return y0 + k * x *
                        (2 * (ym2 - y2) + 16 * (y1 - ym1) +
                         x * (16 * (y1 + ym1) - 30 * y0 - ym2 - y2 +
                              x * (39 * ym1 - 9 * ym2 - 70 * y0 + 66 * y1 - 33 * y2 + 7 * y3 +
                                   x * (13 * ym2 - 64 * ym1 + 126 * y0 - 124 * y1 + 61 * y2 - 12 * y3 +
                                        x * (25 * (ym1 - y2) + 50 * (y1 - y0) + 5 * (y3 - ym2))))));
    }
    default:
        return tap(0);
    }
}

} // namespace interpolation
} // namespace kestro
