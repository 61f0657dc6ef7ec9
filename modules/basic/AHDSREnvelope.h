#pragma once

#include "modules/basic/StageEnvelope.h"

#include <cstdint>

namespace kestro {

// Attack, hold, decay, sustain, release envelope driven by audio-rate gates;
// the same as ADSREnvelope with a hold stage at 1 after the attack (see
// StageEnvelope for the ports).
//
// Type identifier "com.kestro.AHDSREnvelope"; display name "AHDSR".
class AHDSREnvelope : public StageEnvelope {
public:
    enum ParameterIds : std::int32_t { AttackId, HoldId, DecayId, SustainId, ReleaseId, ZeroOnRetriggerId,
                                       SmoothZeroOnRetriggerId, ReleaseFromCurrentId };

    // GUI thread.
    AHDSREnvelope();
};

} // namespace kestro
