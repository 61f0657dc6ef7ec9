/*
 * Fills one shared table of wave rows, each point holding a value and the step to the next.
 * shapeValue computes a single point for whatever table size it is given, and fill calls it for
 * every row, once per process.
 */
#include "modules/oscillators/BasicWaveTables.h"

#include <mutex>
#include <numbers>

namespace kestro {

BasicWaveTables::Point BasicWaveTables::rows_[kRowCount][kSize];

float BasicWaveTables::shapeValue(std::int32_t row, std::size_t k, std::size_t size) {
    const double x = static_cast<double>(k);
    const double n = static_cast<double>(size);
    switch (row) {
    case Sine: return static_cast<float>(std::sin(x * 2.0 * std::numbers::pi / n));
    case Triangular: {
        const std::size_t quarter = size / 4;
        const std::size_t half = size / 2;
        // The second half is the first one negated. With 512 points, entry 128 is 1, entry 192 is
        // 0.5 and entry 384 is -1.
        if (k >= half)
            return -shapeValue(row, k - half, size);
        if (k <= quarter)
            return static_cast<float>(x / static_cast<double>(quarter));
        return static_cast<float>(1.0 - static_cast<double>(k - quarter) / static_cast<double>(quarter));
    }
    // Falls from 1 at entry 0 through 0 at the middle, stopping one step short of -1.
    case Saw: return static_cast<float>(1.0 - x / (n / 2.0));
    case Square: return k < size / 2 ? 1.0f : -1.0f;
    case Ramp: return static_cast<float>(x / n);
    default: return 0.0f;
    }
}

void BasicWaveTables::fill() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::int32_t r = 0; r < kRowCount; ++r) {
            for (std::size_t k = 0; k < kSize; ++k)
                rows_[r][k].value = shapeValue(r, k, kSize);
            // Needs a second pass, as each difference reads the following value; the modulo pairs
            // entry 511 with entry 0.
            for (std::size_t k = 0; k < kSize; ++k)
                rows_[r][k].difference = rows_[r][(k + 1) % kSize].value - rows_[r][k].value;
        }
    });
}

} // namespace kestro
