#pragma once

#include <cstdint>

namespace kestro {

class DSPInfo;

// The values a polyphonic container and a DSP adapter accept for their
// settings, whoever asks for them (the layout reader, the settings
// commands, the constructors). Out-of-range requests are logged and
// replaced, never used.
//
// Plain functions of their arguments; GUI thread (they log).
struct ContainerLimits {
    static constexpr std::uint32_t kMinPolyphony = 1;
    static constexpr std::uint32_t kMaxPolyphony = 256;
    static constexpr double kMinRateMultiplier = 1.0 / 16.0;
    static constexpr double kMaxRateMultiplier = 16.0;

    // The polyphony itself when it lies in kMinPolyphony..kMaxPolyphony;
    // otherwise the nearer end, with a log line.
    static std::uint32_t checkedPolyphony(std::int64_t requested);
    // The multiplier itself when it is a number in
    // kMinRateMultiplier..kMaxRateMultiplier; otherwise 1, with a log line.
    static double checkedRateMultiplier(double requested);
    // The inner rate and block size of a rate adapter at multiplier under
    // outer. True when both are exact products, the rate is one a DSP
    // context accepts, the block a native size, and so an inner block lasts
    // exactly as long as an outer one; false otherwise (nothing logged).
    static bool innerRateAndBlock(const DSPInfo& outer, double multiplier, std::int32_t& rate,
                                  std::int32_t& block);
};

} // namespace kestro
