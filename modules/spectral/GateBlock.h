#pragma once

#include "engine/core/Sample.h"

#include <algorithm>
#include <cstdint>

namespace kestro::gate_block {

// A gate input is on for a block only when every sample of it is exactly
// 1; values near 1 never count.
inline bool allOnes(const Sample* block, std::int32_t count) {
    return std::all_of(block, block + count, [](Sample s) { return s == Sample(1); });
}

// A trigger input fired in a block when any sample of it is exactly 1.
inline bool anyOne(const Sample* block, std::int32_t count) {
    return std::any_of(block, block + count, [](Sample s) { return s == Sample(1); });
}

} // namespace kestro::gate_block
