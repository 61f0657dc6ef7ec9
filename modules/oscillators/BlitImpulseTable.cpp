/*
 * Builds the impulse rows by summing odd sine harmonics into a smooth step, then taking
 * differences along it at one offset per row. The table is made on the first call of instance()
 * and only read afterwards.
 */
#include "modules/oscillators/BlitImpulseTable.h"

#include <cmath>
#include <vector>

namespace kestro {

const BlitImpulseTable& BlitImpulseTable::instance() {
    static const BlitImpulseTable table;
    return table;
}

BlitImpulseTable::BlitImpulseTable() {
    constexpr std::int32_t points = 2048;
    constexpr double piOver16385 = 0.00019173589585534288;
    std::vector<double> step(points, 0.5);
    double gain = 0.6435006435006435;
    for (std::int32_t h = 1; h <= 127; h += 2) {
        for (std::int32_t k = 0; k < points; ++k)
            step[static_cast<std::size_t>(k)] += gain / h * std::sin(h * (k - 1024) * piOver16385);
        gain *= 0.999;
    }
    for (std::int32_t p = 0; p < kRows; ++p) {
        // Each row starts one point earlier: row 0 reads step points 127, 255, 383 and so on, row
        // 1 reads 126, 254, 382.
        const std::int32_t i = 2047 - p;
        double previous = 0.0;
        for (std::int32_t t = 0; t < kTaps; ++t) {
            const double s = step[static_cast<std::size_t>(i - 1920 + 128 * t)];
            // The differences of a row add up to its last step value.
            taps_[p][t] = s - previous;
            previous = s;
        }
        // What the step lacks of 1 at its end, split around the edge.
        taps_[p][7] += (1.0 - previous) * 0.5;
        taps_[p][8] += (1.0 - previous) * 0.5;
    }
}

} // namespace kestro
