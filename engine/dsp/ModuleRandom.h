#pragma once

#include <cstdint>
#include <random>

namespace kestro {

// A module's own random numbers in the range of the C library's rand()
// (0 .. 2147483647), without its process-wide lock and without a state that
// other modules reseed. splitmix64, top 31 bits. Seeded from the machine at
// construction; tests seed it. Not thread-safe: one thread draws.
class ModuleRandom {
public:
    static constexpr std::uint32_t kMax = 2147483647u;

    ModuleRandom() : state_(std::random_device{}()) {}
    explicit ModuleRandom(std::uint64_t seed) : state_(seed) {}

    void seed(std::uint64_t seed) { state_ = seed; }

    std::uint32_t draw() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<std::uint32_t>(z >> 33);
    }

    // draw() / (kMax + 1): in [0, 1).
    double unit() { return draw() * (1.0 / 2147483648.0); }

private:
    std::uint64_t state_;
};

} // namespace kestro
