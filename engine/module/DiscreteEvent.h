#pragma once

#include "engine/core/Sample.h"

#include <cstdint>

namespace kestro {

#if VORBEL_HAS_DISCRETE

// One value change on a discrete port, stamped with its sample offset in
// the block. Only the build with the discrete port kind has it.
struct DiscreteEvent {
    static constexpr std::int32_t kValue = 0;
    // No value yet: the initial latest event of an input, and advance steps.
    static constexpr std::int32_t kNoValue = 999;

    std::int32_t kind = kValue;
    std::uint32_t offset = 0;          // sample offset in the block
    std::uint8_t payload[128] = {};    // zeros from every module; copied unchanged
    double value = 0.0;
    std::uint32_t inputIndex = 0;      // merged copies: the discrete input it came from; else 0
    std::uint32_t inputPosition = 0;   // merged copies: its position in that input; else 0
    std::uint64_t reserved = 0;        // copied unchanged
};

static_assert(sizeof(DiscreteEvent) == 160, "DiscreteEvent is a fixed 160-byte record");

#endif

} // namespace kestro
