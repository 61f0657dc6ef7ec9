/*
 * Checks a container's polyphony, sample rate multiplier, and inner rate and block size. The first
 * two checks replace a bad request and log it; the third refuses through its return value and logs
 * nothing.
 */
#include "engine/poly/ContainerLimits.h"

#include "engine/dsp/DSPInfo.h"
#include "platform/log/TraceLog.h"

#include <cmath>

namespace kestro {

std::uint32_t ContainerLimits::checkedPolyphony(std::int64_t requested) {
    // Compared in 64 bits, so a negative or huge request is caught before the cast could wrap it.
    if (requested >= kMinPolyphony && requested <= kMaxPolyphony)
        return static_cast<std::uint32_t>(requested);
    const std::uint32_t used = requested < kMinPolyphony ? kMinPolyphony : kMaxPolyphony;
    TraceLog::errorf("Polyphony %lld is out of range, using %u", static_cast<long long>(requested), used);
    return used;
}

double ContainerLimits::checkedRateMultiplier(double requested) {
    if (std::isfinite(requested) && requested >= kMinRateMultiplier && requested <= kMaxRateMultiplier)
        return requested;
    TraceLog::errorf("Sample rate multiplier %g is out of range, using 1", requested);
    return 1.0;
}

bool ContainerLimits::innerRateAndBlock(const DSPInfo& outer, double multiplier, std::int32_t& rate,
                                        std::int32_t& block) {
    rate = 0;
    block = 0;
    if (!std::isfinite(multiplier) || multiplier <= 0.0)
        return false;
    const double exactRate = static_cast<double>(outer.sampleRateInt) * multiplier;
    const double exactBlock = static_cast<double>(outer.blockSize) * multiplier;
    if (exactRate < 1.0 || exactRate > 1e9 || exactBlock < 1.0 || exactBlock > DSPInfo::kMaxNativeBlock)
        return false;
    rate = static_cast<std::int32_t>(exactRate);
    block = static_cast<std::int32_t>(exactBlock);
    // The casts must have lost nothing: a block of 256 times 0.3 is 76.8, becomes 76 and is
    // refused. The truncated numbers stay in rate and block, so test the result first.
    if (rate != exactRate || block != exactBlock)
        return false;
    // A power of two shares no bit with the number below it; 96 & 95 is 64, so 96 is refused.
    if (!DSPInfo::isSupportedSampleRate(rate) || (block & (block - 1)) != 0)
        return false;
    // One inner block per outer block: both must last as long.
    return static_cast<std::int64_t>(rate) * outer.blockSize ==
           static_cast<std::int64_t>(outer.sampleRateInt) * block;
}

} // namespace kestro
