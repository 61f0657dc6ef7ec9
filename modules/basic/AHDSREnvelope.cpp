/*
 * Binds the envelope's identity and its eight parameter ids, the hold time included, to
 * StageEnvelope, and adds no processing of its own.
 */
#include "modules/basic/AHDSREnvelope.h"

namespace kestro {

AHDSREnvelope::AHDSREnvelope()
    : StageEnvelope("com.kestro.AHDSREnvelope", "AHDSR",
                    {.attack = AttackId, .hold = HoldId, .decay = DecayId, .sustain = SustainId, .release = ReleaseId,
                     .zeroOnRetrigger = ZeroOnRetriggerId, .smoothZeroOnRetrigger = SmoothZeroOnRetriggerId,
                     .releaseFromCurrent = ReleaseFromCurrentId}) {}

} // namespace kestro
