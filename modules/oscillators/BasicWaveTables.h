#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kestro {

// The shared 512-point wave rows of the basic oscillator and the pulse
// generator, one per wave type (sine, triangular, saw, square, noise (unused,
// zero), ramp). Each entry keeps its value and the difference to the next
// one (the last wraps to the first), so a fractional read is one
// multiply-add.
//
// fill() runs at start-up, and again harmlessly from any module's set-up;
// it is never called on the render thread. After it the rows are only read.
class BasicWaveTables {
public:
    static constexpr std::size_t kSize = 512;
    static constexpr std::int32_t kRowCount = 6;
    enum Row : std::int32_t { Sine = 0, Triangular = 1, Saw = 2, Square = 3, Noise = 4, Ramp = 5 };

    struct Point {
        float value;
        float difference;  // next value - this value
    };

    // Any thread but the render thread; the first call fills, later ones wait
    // for it and return.
    static void fill();

    // Render thread (after fill): the row's value at table position p, which
    // must lie in [0, 512).
    static double read(std::int32_t row, double p) {
        const std::size_t i = static_cast<std::size_t>(p);
        const Point& e = rows_[row][i];
        return e.value + (p - static_cast<double>(i)) * e.difference;
    }

    static const Point* row(std::int32_t row) { return rows_[row]; }

    // Entry k of a table of `size` points for one shape (no noise: 0). Also
    // used for the application's finer tables.
    static float shapeValue(std::int32_t row, std::size_t k, std::size_t size);

private:
    static Point rows_[kRowCount][kSize];
};

// Wraps a table position into [0, 512) in one step (adding 512 until a
// value is not negative never ends for -1e20); a value that is not finite
// reads as 0. Any thread.
inline double wrapTablePosition(double p) {
    constexpr double size = static_cast<double>(BasicWaveTables::kSize);
    if (p >= 0.0 && p < size)
        return p;
    if (!std::isfinite(p))
        return 0.0;
    double r = std::fmod(p, size);
    if (r < 0.0)
        r += size;
    // -1e-17 + 512 rounds to 512, which is entry 0 again.
    return r < size ? r : 0.0;
}

} // namespace kestro
