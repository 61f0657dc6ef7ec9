#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

// Texts for one MIDI message, shared by the two MIDI monitors and the MIDI
// value display. Both write at most size - 1 characters and a terminating
// zero; note names come from the note name table. Any thread.

// The short form of the raw monitor's last column: "Note On (C5)", "CC(7)".
void describeMIDIShort(char* out, std::size_t size, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

// The descriptive form: "Chn:  1 Note On ( 60 -   C5): 100", "Clock".
void describeMIDI(char* out, std::size_t size, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

} // namespace kestro
