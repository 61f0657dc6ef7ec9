#pragma once

#include "engine/module/KitModule.h"
#include "modules/envelopes/ExpDecay.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Exponential Envelope": a trigger (any non-zero sample) sets the envelope
// to 1, and it falls to 1 % in "Decay" plus one millisecond.
class ExpEnvelope : public KitModule {
public:
    enum ParameterIds : std::int32_t { DecayId = 0 };
    enum Inputs : std::uint32_t { TriggerIn };
    enum Outputs : std::uint32_t { EnvelopeOut, ActivityOut };

    // GUI thread.
    ExpEnvelope();

    // Any thread, also while processing runs: "Decay" takes effect at the
    // next block.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Processing held off: both silence a running envelope.
    void dspInfoChanged() override;
    void start() override;
    // Render thread.
    void process() override;
    void processSample() override;

    double getDecayFactor() const { return decayFactor.load(std::memory_order_relaxed); }

private:
    void computeFactor();

    ExpDecay decay;
    std::atomic<double> decayFactor{0.0};
};

} // namespace kestro
