/*
 * Shuffles lists with one generator shared under a mutex, so each result depends on the draws made
 * before it.
 */
#include "modules/values/ShuffleGenerator.h"

#include <mutex>
#include <utility>

namespace kestro {

namespace {
namespace shuffle_generator {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::mt19937& generator() {
    static std::mt19937 g(5489u);
    return g;
}

} // namespace shuffle_generator
} // namespace

std::uint32_t ShuffleGenerator::boundedDraw(std::mt19937& generator, std::uint32_t m) {
    const std::uint64_t span = std::uint64_t{1} << 32;
    // For m = 6 the limit is 4294967292, so the top four words are redrawn. The 64-bit type is
    // needed because a power of two gives a limit of 2^32 itself.
    const std::uint64_t limit = span - span % m;
    for (;;) {
        const std::uint64_t w = generator();
        if (w < limit)
            return static_cast<std::uint32_t>(w % m);
    }
}

void ShuffleGenerator::shuffle(std::vector<double>& values) {
    const std::size_t n = values.size();
    // Short lists return before any draw and leave the sequence where it was.
    if (n < 2)
        return;
    std::lock_guard<std::mutex> guard(shuffle_generator::lock());
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t r = boundedDraw(shuffle_generator::generator(), static_cast<std::uint32_t>(n - i));
        if (r != 0)
            std::swap(values[i], values[i + r]);
    }
}

void ShuffleGenerator::resetForTests() {
    std::lock_guard<std::mutex> guard(shuffle_generator::lock());
    shuffle_generator::generator().seed(5489u);
}

} // namespace kestro
