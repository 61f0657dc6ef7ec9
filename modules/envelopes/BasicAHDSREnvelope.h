#pragma once

#include "modules/envelopes/BasicStageEnvelope.h"

#include <cstdint>

namespace kestro {

// "Basic AHDSR": the basic ADSR with a hold stage at the top, its time on
// input 1 (see BasicStageEnvelope).
class BasicAHDSREnvelope : public BasicStageEnvelope {
public:
    enum Inputs : std::uint32_t { AttackIn, HoldIn, DecayIn, SustainIn, ReleaseIn, GateIn, RetriggerIn };

    // GUI thread.
    BasicAHDSREnvelope();
};

} // namespace kestro
