#pragma once

#include "engine/dsp/SharedWaveTables.h"
#include "engine/midi/AllNotesOffEvents.h"
#include "engine/midi/NoteNameTable.h"
#include "engine/module/MIDIEvent.h"

#include <cstddef>
#include <vector>

// Process-wide tables filled once at the first start-up and read-only
// afterwards: any thread reads them without locking.

namespace kestro {

extern float noteFrequencies[kNoteCount];             // Hz, note 69 = 440
extern float noteColours[kNoteCount][3];              // red, green, blue in 0..1

// Start-up, main thread, once per process (later calls do nothing): these
// tables and the wave tables of engine/dsp/SharedWaveTables.h. The noise
// tables draw from rand(), seeded by the system report.
void buildSharedTables();
bool sharedTablesBuilt();

// The colour of visible light of that wavelength in nanometres; black
// outside 380 to 780.
void wavelengthToRGB(double wavelengthNm, float rgb[3]);

// Tests only: lets the next buildSharedTables run again.
void resetSharedTablesForTests();

} // namespace kestro
