#pragma once

#include "modules/basic/StageEnvelope.h"

#include <cstdint>

namespace kestro {

// Attack, decay, sustain, release envelope driven by audio-rate gates
// (see StageEnvelope for the ports).
//
// Type identifier "com.kestro.ADSREnvelope"; display name "ADSR".
class ADSREnvelope : public StageEnvelope {
public:
    enum ParameterIds : std::int32_t { AttackId, DecayId, SustainId, ReleaseId, ZeroOnRetriggerId,
                                       SmoothZeroOnRetriggerId, ReleaseFromCurrentId };

    // GUI thread.
    ADSREnvelope();
};

} // namespace kestro
