#pragma once

#include <cstddef>

namespace kestro {

inline constexpr int kNoteCount = 128;
inline constexpr std::size_t kNoteNameSize = 8;

// The names of the 128 MIDI notes: pitch class of n mod 12, then the octave
// n div 12 ("C0", "C5" for 60, "G10" for 127), zero-terminated. Filled once
// at start-up (buildNoteNameTable) and read-only afterwards, so any thread
// reads it without locking. MIDI modules name notes with it.
extern char noteNames[kNoteCount][kNoteNameSize];

// Start-up, main thread: fills the table (again; the text never changes).
void buildNoteNameTable();

} // namespace kestro
