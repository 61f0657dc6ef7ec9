#pragma once

#include <cstddef>

// The process-wide wave tables the application's start-up fills once
// (buildSharedTables) and modules only read: any thread reads them without
// locking. They live here, below the modules, so that a module can read
// them; the start-up keeps building them.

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

extern WaveTablePoint interpolatedWaveTables[kWaveShapeCount][kInterpolatedTableSize];
extern float fineWaveTables[kWaveShapeCount][kFineTableSize];

} // namespace kestro
