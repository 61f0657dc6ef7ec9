#pragma once

#include "engine/module/MIDIEvent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The note, frequency and normalised-value rules shared by the modules that
// turn MIDI into values and back (and by the spectral ones that pick notes).
// Everything here is pure and allocation-free: render thread safe.

namespace kestro::note_rules {

inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kPolyPressure = 0xA0;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kChannelPressure = 0xD0;
inline constexpr std::uint8_t kPitchBend = 0xE0;
inline constexpr std::uint8_t kAllSoundOff = 120;
inline constexpr std::uint8_t kAllNotesOff = 123;

// 1/127 rounded to a float: a 7-bit value scaled into 0 .. 1.
inline constexpr float kInv127 = 1.0f / 127.0f;
// The same in double precision, and 1/16383 for 14-bit values.
inline constexpr double kInv127Double = 0.007874015748031496;
inline constexpr double kInv16383 = 6.103888176768602e-05;

inline std::uint8_t kindOf(const MIDIEvent& e) { return static_cast<std::uint8_t>(e.status & 0xF0); }
inline std::uint8_t channelOf(const MIDIEvent& e) { return static_cast<std::uint8_t>(e.status & 0x0F); }
inline std::uint8_t low7(std::uint8_t byte) { return static_cast<std::uint8_t>(byte & 0x7F); }
inline bool isNoteOn(const MIDIEvent& e) { return kindOf(e) == kNoteOn && low7(e.data2) != 0; }
// A note-off, or a note-on of velocity 0.
inline bool isNoteEnd(const MIDIEvent& e) {
    return kindOf(e) == kNoteOff || (kindOf(e) == kNoteOn && low7(e.data2) == 0);
}

// A deviation as the frequency rules read it: not a number reads 0, the
// rest is held to the span of the 128 notes (±12800 cents), so every note's
// frequency is a finite, positive number.
inline constexpr float kMaxCents = 12800.0f;
inline float heldCents(float cents) { return std::isnan(cents) ? 0.0f : std::clamp(cents, -kMaxCents, kMaxCents); }

// Hz of note n (0 .. 127) deviated by heldCents(cents); the power in single precision.
double noteFrequency(std::int32_t note, float cents);

// The note nearest below a frequency and what is left of it in cents; false
// (nothing written) when the frequency maps outside 0 .. 127 or is not a
// positive number.
bool noteOfFrequency(double hz, std::int32_t& note, float& cents);

// A 7-bit value 0 .. 127 as 0 .. 1, single precision.
inline float normalised7(std::uint8_t value) { return static_cast<float>(low7(value)) * kInv127; }

// Integer part of (127 v + 0.5); not a number reads 0. Values far outside
// give a large result the caller range-checks.
std::int32_t roundedTo127(double v);

// The velocity of an amplitude: 127 from 1 up, else the integer part of
// 127 a + 0.5, 0 below 0 (and for not a number).
std::uint8_t velocityOf(double amplitude);

// A MIDI event of status, data 1 and data 2 at offset; every further field 0.

} // namespace kestro::note_rules
