/*
 * Fills the shared note name table from twelve pitch classes: note 61 has remainder 1 and quotient
 * 5, which gives "C#5".
 */
#include "engine/midi/NoteNameTable.h"

#include <cstdio>
#include <cstring>

namespace kestro {

char noteNames[kNoteCount][kNoteNameSize];

void buildNoteNameTable() {
    static constexpr const char* kPitchClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    std::memset(noteNames, 0, sizeof noteNames);
    for (int n = 0; n < kNoteCount; ++n)
        std::snprintf(noteNames[n], 7, "%s%d", kPitchClasses[n % 12], n / 12);
}

} // namespace kestro
