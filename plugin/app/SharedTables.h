#pragma once

#include "engine/midi/AllNotesOffEvents.h"
#include "engine/midi/NoteNameTable.h"
#include "engine/module/MIDIEvent.h"

#include <cstddef>
#include <vector>

// Process-wide tables filled once at the first start-up and read-only
// afterwards: any thread reads them without locking.

namespace kestro {

inline constexpr std::size_t kInterpolatedTableSize = 512;
inline constexpr std::size_t kFineTableSize = 65536;
inline constexpr int kWaveShapeCount = 6;

// Table index of each wave shape, in both families.
enum WaveShape { kSineShape = 0, kTriangleShape = 1, kSawShape = 2, kSquareShape = 3, kNoiseShape = 4, kRampShape = 5 };

// One point of an interpolated table: read value + fraction × slope.
struct WaveTablePoint {
    float value;
    float slope; // next value − this value, wrapping at the end
};

extern float noteFrequencies[kNoteCount];             // Hz, note 69 = 440
extern float noteColours[kNoteCount][3];              // red, green, blue in 0..1
extern WaveTablePoint interpolatedWaveTables[kWaveShapeCount][kInterpolatedTableSize];
extern float fineWaveTables[kWaveShapeCount][kFineTableSize];

// Start-up, main thread, once per process (later calls do nothing). The
// noise tables draw from rand(), seeded by the system report.
void buildSharedTables();
bool sharedTablesBuilt();

// The colour of visible light of that wavelength in nanometres; black
// outside 380 to 780.
void wavelengthToRGB(double wavelengthNm, float rgb[3]);

// Tests only: lets the next buildSharedTables run again.
void resetSharedTablesForTests();

} // namespace kestro
