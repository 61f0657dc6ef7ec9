#pragma once

#include <cstdint>

namespace kestro {

// A position as bar.beat.tick in a metre, with its place in quarter notes.
// A beat spans 480 / denominator ticks, a quarter note 120.
struct MusicalTime {
    std::int32_t bar = 1;
    std::int32_t beat = 1;
    std::int32_t tick = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    double ppq = 0.0;
    double barStartPpq = 0.0;
    char text[32] = "1.01.000";
};

// Reads "bar.beat.tick" into time (its numerator and denominator give the
// metre). False, with time unchanged, for a missing or malformed text, a
// beat above the numerator, a tick past the beat, or a metre whose
// denominator is not positive.
bool parseMusicalPosition(MusicalTime& time, const char* text);

} // namespace kestro
