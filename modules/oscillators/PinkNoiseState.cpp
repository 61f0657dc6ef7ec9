#include "modules/oscillators/PinkNoiseState.h"

#include <atomic>
#include <bit>

namespace kestro {

namespace {
namespace pink_noise_state {

constexpr std::int32_t kIndexMask = 65535;
// 1.6 / ((16 + 1) x 2^23)
constexpr double kScale = 1.6 * 7.012311150045956e-09;

std::atomic<std::int64_t> seed{22222};

// One step of the generator, applied whole: concurrent draws never lose or
// repeat an update. Signed overflow wraps, hence the unsigned arithmetic.
std::int64_t advanceSeed() {
    std::int64_t old = seed.load(std::memory_order_relaxed);
    std::int64_t next;
    do {
        next = static_cast<std::int64_t>(static_cast<std::uint64_t>(old) * 196314165u + 907633515u);
    } while (!seed.compare_exchange_weak(old, next, std::memory_order_relaxed));
    return next;
}

} // namespace pink_noise_state
} // namespace

double PinkNoiseState::next() {
    index = (index + 1) & pink_noise_state::kIndexMask;
    if (index != 0) {
        const int n = std::countr_zero(static_cast<std::uint32_t>(index));
        const std::int64_t r = pink_noise_state::advanceSeed() >> 40;
        runningSum = runningSum - rows[n] + r;
        rows[n] = r;
    }
    const std::int64_t sum = runningSum + (pink_noise_state::advanceSeed() >> 40);
    return pink_noise_state::kScale * static_cast<double>(sum);
}

std::int64_t PinkNoiseState::currentSeed() {
    return pink_noise_state::seed.load(std::memory_order_relaxed);
}

} // namespace kestro
