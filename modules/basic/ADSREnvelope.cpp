#include "modules/basic/ADSREnvelope.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

namespace kestro {

ADSREnvelope::ADSREnvelope() {
    typeId = "com.kestro.ADSREnvelope";
    typeName = "ADSR";
    sampleInCount = 2;
    sampleOutCount = 2;
    capabilities |= CapSampleMode;
    ADSREnvelopeCore::createParameters(*this, false);
}

void ADSREnvelope::updateChannelNames() {
    inputs[0].name = "Gate Input";
    inputs[1].name = "Retrigger Input";
    outputs[0].name = "Envelope Output";
    outputs[1].name = "Activity gate";
}

double ADSREnvelope::doubleParameter(std::int32_t id) {
    double value = 0.0;
    if (Parameter* p = getParameter(id))
        p->getValue(value);
    return value;
}

bool ADSREnvelope::boolParameter(std::int32_t id) {
    bool value = false;
    if (Parameter* p = getParameter(id))
        p->getValue(value);
    return value;
}

void ADSREnvelope::updateRates() {
    if (!dspInfo)
        return;
    const double perMs = dspInfo->samplesPerMs;
    core_.setAttack(doubleParameter(AttackId), perMs);
    core_.setDecaySustainRelease(doubleParameter(DecayId), doubleParameter(SustainId), doubleParameter(ReleaseId),
                                 perMs);
}

void ADSREnvelope::parameterChanged(std::int32_t id, Parameter* parameter) {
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

void ADSREnvelope::dspInfoChanged() {
    core_.reset();
    updateRates();
}

void ADSREnvelope::process() {
    core_.render(sampleIn[0], sampleIn[1], sampleOut[0], sampleOut[1], dspInfo->bufferSize, *dspInfo);
}

void ADSREnvelope::processSample() {
    core_.renderOne(sampleInValues[0], sampleInValues[1], sampleOutValues[0], sampleOutValues[1], *dspInfo);
}

} // namespace kestro
