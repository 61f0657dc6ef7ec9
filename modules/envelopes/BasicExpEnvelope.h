#pragma once

#include "engine/module/KitModule.h"
#include "modules/envelopes/ExpDecay.h"

#include <cstdint>

namespace kestro {

// "Basic Exponential Envelope": the exponential envelope with its decay time
// (milliseconds, sign ignored) on a second input, read from each block's
// first sample (every sample in the one-sample form). No parameters, no
// window.
class BasicExpEnvelope : public KitModule {
public:
    enum Inputs : std::uint32_t { TriggerIn, DecayIn };
    enum Outputs : std::uint32_t { EnvelopeOut, ActivityOut };

    // GUI thread.
    BasicExpEnvelope();

    // Processing held off: the level survives a new context, the factor is
    // recomputed for its rate at the next block.
    void dspInfoChanged() override;
    void start() override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    double factorFor(double ms);

    ExpDecay decay;
    double decayFactor = 0.0;
    double lastDecayTime = 0.0;
    bool factorStale = true;
};

} // namespace kestro
