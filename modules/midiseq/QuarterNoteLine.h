#pragma once

#include "engine/sync/SyncInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestro::quarter_note_line {

// The time line of the modules that wait in quarter notes: a block of B
// samples that starts at position P covers Q quarter notes, and an event due
// at d leaves on the sample d falls on, floor(B (d - P) / Q), the same at
// every block size. positionOf is its inverse: an event passed on with no
// delay keeps its offset. Positions before the block (overdue) leave at 0.

inline constexpr double kFreeTempo = 120.0;  // without a sync record

// A tempo that is not a positive finite number counts as the free tempo.
inline double checkedTempo(double tempo) { return tempo > 0 && std::isfinite(tempo) ? tempo : kFreeTempo; }

// Quarter notes per block of b samples at rate Hz and tempo BPM.
inline double blockQuarterNotes(std::int32_t b, double rate, double tempo) {
    return rate > 0 ? b / rate * checkedTempo(tempo) / 60.0 : 0.0;
}

// A millionth of a sample: an event that falls on a sample in exact
// arithmetic stays there despite the rounding of the positions.
inline constexpr double kSampleSlack = 1e-6;

// Whether an event due at `due` leaves in the block: one on its end, to
// within the slack, leaves on the next block's first sample.
inline bool dueIn(double due, double p, double q, std::int32_t b) {
    return b > 0 && due < p + q - kSampleSlack * q / b;
}

inline std::int32_t offsetOf(double due, double p, double q, std::int32_t b) {
    if (!(q > 0) || !(due > p) || b <= 1)
        return 0;
    const double at = std::floor(b * (due - p) / q + kSampleSlack);
    return static_cast<std::int32_t>(std::clamp(at, 0.0, b - 1.0));
}

// The position of an input event at block offset `offset`.
inline double positionOf(std::int32_t offset, double p, double q, std::int32_t b) {
    return b > 0 ? p + offset * q / b : p;
}

} // namespace kestro::quarter_note_line
