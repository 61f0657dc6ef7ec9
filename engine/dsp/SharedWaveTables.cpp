/*
 * Defines the shared wave table storage, zero until start-up fills it.
 */
#include "engine/dsp/SharedWaveTables.h"

namespace kestro {

WaveTablePoint interpolatedWaveTables[kWaveShapeCount][kInterpolatedTableSize];
float fineWaveTables[kWaveShapeCount][kFineTableSize];

} // namespace kestro
