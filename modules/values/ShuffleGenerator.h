#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kestro {

// The process-wide generator every value-list shuffle draws from: one
// 32-bit Mersenne Twister with its default seed 5489, never reseeded, so
// the shuffles of a run repeat from one process start to the next. A
// shuffle holds the generator's lock throughout. Not the render thread.
class ShuffleGenerator {
public:
    // Permutes values uniformly (Fisher-Yates from the front). Each offset
    // r in 0 .. m - 1 is exact: words at or above the largest multiple of m
    // below 2^32 are drawn again, and r is the word mod m.
    static void shuffle(std::vector<double>& values);

    // Tests: the generator back to its state at process start.
    static void resetForTests();

    // r uniform in 0 .. m - 1 from generator (m >= 1), as shuffle draws it.
    static std::uint32_t boundedDraw(std::mt19937& generator, std::uint32_t m);
};

} // namespace kestro
