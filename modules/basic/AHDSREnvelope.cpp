#include "modules/basic/AHDSREnvelope.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

namespace kestro {

AHDSREnvelope::AHDSREnvelope() {
    typeId = "com.kestro.AHDSREnvelope";
    typeName = "AHDSR";
    sampleInCount = 2;
    sampleOutCount = 2;
    capabilities |= CapSampleMode;
    ADSREnvelopeCore::createParameters(*this, true);
}

void AHDSREnvelope::updateChannelNames() {
    inputs[0].name = "Gate Input";
    inputs[1].name = "Retrigger Input";
    outputs[0].name = "Envelope Output";
    outputs[1].name = "Activity gate";
}

double AHDSREnvelope::doubleParameter(std::int32_t id) {
    double value = 0.0;
    if (Parameter* p = getParameter(id))
        p->getValue(value);
    return value;
}

bool AHDSREnvelope::boolParameter(std::int32_t id) {
    bool value = false;
    if (Parameter* p = getParameter(id))
        p->getValue(value);
    return value;
}

void AHDSREnvelope::updateRates() {
    if (!dspInfo)
        return;
    const double perMs = dspInfo->samplesPerMs;
    core_.setAttack(doubleParameter(AttackId), perMs);
    core_.setHold(doubleParameter(HoldId), perMs);
    core_.setDecaySustainRelease(doubleParameter(DecayId), doubleParameter(SustainId), doubleParameter(ReleaseId),
                                 perMs);
}

void AHDSREnvelope::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Before init there is no rate yet; init reports every parameter.
    if (!dspInfo)
        return;
    switch (id) {
    case ParamAllChanged:
        updateRates();
        core_.setZeroOnRetrigger(boolParameter(ZeroOnRetriggerId));
        core_.setSmoothZeroOnRetrigger(boolParameter(SmoothZeroOnRetriggerId));
        core_.setReleaseFromCurrent(boolParameter(ReleaseFromCurrentId));
        break;
    case AttackId:
        core_.setAttack(doubleParameter(AttackId), dspInfo->samplesPerMs);
        break;
    case HoldId:
        core_.setHold(doubleParameter(HoldId), dspInfo->samplesPerMs);
        break;
    case DecayId:
    case SustainId:
    case ReleaseId:
        core_.setDecaySustainRelease(doubleParameter(DecayId), doubleParameter(SustainId),
                                     doubleParameter(ReleaseId), dspInfo->samplesPerMs);
        break;
    case ZeroOnRetriggerId:
        core_.setZeroOnRetrigger(boolParameter(id));
        break;
    case SmoothZeroOnRetriggerId:
        core_.setSmoothZeroOnRetrigger(boolParameter(id));
        break;
    case ReleaseFromCurrentId:
        core_.setReleaseFromCurrent(boolParameter(id));
        break;
    default:
        break;
    }
}

void AHDSREnvelope::dspInfoChanged() {
    core_.reset();
    updateRates();
}

void AHDSREnvelope::process() {
    core_.render(sampleIn[0], sampleIn[1], sampleOut[0], sampleOut[1], dspInfo->bufferSize, *dspInfo);
}

void AHDSREnvelope::processSample() {
    core_.renderOne(sampleInValues[0], sampleInValues[1], sampleOutValues[0], sampleOutValues[1], *dspInfo);
}

} // namespace kestro
