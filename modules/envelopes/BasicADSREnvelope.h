#pragma once

#include "modules/envelopes/BasicStageEnvelope.h"

#include <cstdint>

namespace kestro {

// "Basic ADSR": attack, decay, sustain and release from audio inputs (see
// BasicStageEnvelope).
class BasicADSREnvelope : public BasicStageEnvelope {
public:
    enum Inputs : std::uint32_t { AttackIn, DecayIn, SustainIn, ReleaseIn, GateIn, RetriggerIn };

    // GUI thread.
    BasicADSREnvelope();
};

} // namespace kestro
