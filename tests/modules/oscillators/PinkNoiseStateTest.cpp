#include "modules/oscillators/PinkNoiseState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace kestro {
namespace pink_noise_state_test {

// seed <- seed x 196314165 + 907633515 modulo 2^64, `steps` times.
std::int64_t advanced(std::int64_t seed, std::uint64_t steps) {
    auto s = static_cast<std::uint64_t>(seed);
    for (std::uint64_t i = 0; i < steps; ++i)
        s = s * 196314165u + 907633515u;
    return static_cast<std::int64_t>(s);
}

// Instances on several host threads share the seed: every update lands
// whole, none is lost. Each value takes two steps, but the one on which the
// row index wraps to 0 (the 65536th) takes one.
TEST(PinkNoiseStateTest, TheSharedSeedAdvancesByEveryDrawOfEveryThread) {
    constexpr int kThreads = 4;
    constexpr std::uint64_t kValues = 100000;
    const std::int64_t before = PinkNoiseState::currentSeed();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            PinkNoiseState pink;
            for (std::uint64_t i = 0; i < kValues; ++i)
                ASSERT_LE(std::abs(pink.next()), 1.6);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(PinkNoiseState::currentSeed(), advanced(before, kThreads * (2 * kValues - 1)));
}

// Two generators draw from one sequence: the second's first value is not the
// first's first value.
TEST(PinkNoiseStateTest, TwoStatesDrawInterleavedFromTheOneSeed) {
    const std::int64_t before = PinkNoiseState::currentSeed();
    PinkNoiseState a;
    PinkNoiseState b;
    const double first = a.next();
    EXPECT_EQ(PinkNoiseState::currentSeed(), advanced(before, 2));
    EXPECT_NE(b.next(), first);
    EXPECT_EQ(PinkNoiseState::currentSeed(), advanced(before, 4));
}

} // namespace pink_noise_state_test
} // namespace kestro
