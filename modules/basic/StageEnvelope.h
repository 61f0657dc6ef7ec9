#pragma once

#include "engine/module/KitModule.h"
#include "modules/basic/ADSREnvelopeCore.h"

#include <cstdint>

namespace kestro {

// The module around ADSREnvelopeCore that ADSREnvelope and AHDSREnvelope
// are: inputs "Gate Input" and "Retrigger Input" (on only at exactly 1.0),
// outputs "Envelope Output" (0..1) and "Activity gate" (1 while the
// envelope runs); times in milliseconds, sustain in percent. Runs in
// one-sample mode too. Each type names its own parameter ids.
class StageEnvelope : public KitModule {
public:
    enum Inputs : std::uint32_t { GateIn, RetriggerIn };
    enum Outputs : std::uint32_t { EnvelopeOut, ActivityOut };

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Processing held off: back to Idle at 0 with the rates of the new rate.
    void dspInfoChanged() override;
    // Render thread.
    void process() override;
    void processSample() override;

    const ADSREnvelopeCore& core() const { return core_; }

protected:
    static constexpr std::int32_t kNoHold = -1000;

    // The parameter ids of one envelope type, ascending; hold is kNoHold
    // for a type without a hold stage.
    struct EnvelopeIds {
        std::int32_t attack;
        std::int32_t hold = kNoHold;
        std::int32_t decay;
        std::int32_t sustain;
        std::int32_t release;
        std::int32_t zeroOnRetrigger;
        std::int32_t smoothZeroOnRetrigger;
        std::int32_t releaseFromCurrent;
    };

    // GUI thread. Ports, capabilities and port names are the same for
    // every envelope type; typeId and typeName name the type.
    StageEnvelope(const char* typeId, const char* typeName, const EnvelopeIds& ids);

private:
    bool hasHold() const { return ids_.hold != kNoHold; }
    void updateRates();
    void updateDecaySustainRelease();
    void updateFlags();

    const EnvelopeIds ids_;
    ADSREnvelopeCore core_;
};

} // namespace kestro
