#pragma once

#include "engine/module/Vorbel.h"
#include "modules/basic/ADSREnvelopeCore.h"

#include <cstdint>

namespace kestro {

// Attack, decay, sustain, release envelope driven by audio-rate gates.
// Inputs: "Gate Input", "Retrigger Input" (on only at exactly 1.0);
// outputs: "Envelope Output" (0..1) and "Activity gate" (1 while the
// envelope runs). Times in milliseconds, sustain in percent. Runs in
// one-sample mode too.
class ADSREnvelope : public Vorbel {
public:
    enum ParameterIds : std::int32_t {
        AttackId = 0,
        DecayId = 1,
        SustainId = 2,
        ReleaseId = 3,
        ZeroOnRetriggerId = 4,
        SmoothZeroOnRetriggerId = 5,
        ReleaseFromCurrentId = 6,
    };

    // GUI thread.
    ADSREnvelope();

    void updateChannelNames() override;
    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Processing held off: back to Idle at 0 with the rates of the new rate.
    void dspInfoChanged() override;
    // Render thread.
    void process() override;
    void processSample() override;

    const ADSREnvelopeCore& core() const { return core_; }

private:
    void updateRates();
    double doubleParameter(std::int32_t id);
    bool boolParameter(std::int32_t id);

    ADSREnvelopeCore core_{false};
};

} // namespace kestro
