/*
 * Sets up the shared stage envelope by telling it which of this class's parameter ids serves each
 * stage and retrigger setting.
 */
#include "modules/basic/ADSREnvelope.h"

namespace kestro {

ADSREnvelope::ADSREnvelope()
    : StageEnvelope("com.kestro.ADSREnvelope", "ADSR",
                    {.attack = AttackId, .decay = DecayId, .sustain = SustainId, .release = ReleaseId,
                     .zeroOnRetrigger = ZeroOnRetriggerId, .smoothZeroOnRetrigger = SmoothZeroOnRetriggerId,
                     .releaseFromCurrent = ReleaseFromCurrentId}) {}

} // namespace kestro
