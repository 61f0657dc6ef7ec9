#pragma once

#include <cstdint>

namespace kestro {

// A position as bar.beat.tick in a metre, with its place in quarter notes.
// A beat spans 480 / denominator ticks, a quarter note 120. Positions and
// their parts truncate, never round: just before a beat shows the last tick
// of the previous one.
struct MusicalTime {
    std::int32_t bar = 1;
    std::int32_t beat = 1;
    std::int32_t tick = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    double ppq = 0.0;
    double barStartPpq = 0.0;
    char text[32] = "1.01.000";

    // Numerator 1 to 64, denominator 1, 2, 4, 8, 16 or 32.
    static bool isValidSignature(std::int32_t numerator, std::int32_t denominator);

    double barLength() const { return numerator * 4.0 / denominator; }
    std::int32_t ticksPerBeat() const { return 480 / denominator; }
    double getPPQ() const { return ppq; }
    double getPPQLastBar() const { return barStartPpq; }

    // Sets the record from a position in quarter notes under its own metre.
    // False, with the record unchanged, for a position that is negative, not
    // a number, or so far that its bar number leaves 32 bits.
    bool setPPQ(double x);
    // The same for a position counted inside a bar that starts at barStart
    // (a bar begun under an earlier metre keeps its start).
    bool setPPQInBar(double x, double barStart);
    // Takes a valid metre and keeps the position in quarter notes, so bar,
    // beat, tick and text follow it. False, unchanged, for an invalid pair.
    bool setSignature(std::int32_t newNumerator, std::int32_t newDenominator);
};

// Reads "bar.beat.tick" into time (its numerator and denominator give the
// metre). False, with time unchanged, for a missing or malformed text, a bar
// or beat below 1, a negative tick, a beat above the numerator, a tick past
// the beat, or a metre whose denominator is not positive.
bool parseMusicalPosition(MusicalTime& time, const char* text);

} // namespace kestro
