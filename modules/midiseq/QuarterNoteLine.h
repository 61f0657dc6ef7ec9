#pragma once

#include "engine/sync/SyncInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestro::quarter_note_line {

// The time line of the modules that wait in quarter notes: a block that
// starts at position P covers Q quarter notes, and an event due at d in
// [P, P + Q) leaves at offset trunc((B - 1) (d - P) / Q). Positions before
// the block (overdue) leave at 0.

inline constexpr double kFreeTempo = 120.0;  // without a sync record

// Quarter notes per block of b samples at rate Hz and tempo BPM; a tempo
// that is not a positive finite number counts as the free tempo.
inline double blockQuarterNotes(std::int32_t b, double rate, double tempo) {
    if (!(tempo > 0) || !std::isfinite(tempo))
        tempo = kFreeTempo;
    return rate > 0 ? b / rate * tempo / 60.0 : 0.0;
}

inline std::int32_t offsetOf(double due, double p, double q, std::int32_t b) {
    if (!(q > 0) || !(due > p))
        return 0;
    const double at = (b - 1) * (due - p) / q;
    return std::clamp(static_cast<std::int32_t>(std::min(at, static_cast<double>(b - 1))), 0, std::max(0, b - 1));
}

// The position of an input event at block offset `offset`.
inline double positionOf(std::int32_t offset, double p, double q, std::int32_t b) {
    return b > 0 ? p + offset * q / b : p;
}

} // namespace kestro::quarter_note_line
