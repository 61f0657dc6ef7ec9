/*
 * Feeds an envelope core with parameter values and input samples, leaving the envelope itself to
 * core_. The constructor declares the parameters under the ids its type supplies, parameterChanged
 * passes each change on, and dspInfoChanged works the times out again for a new sample rate. Times
 * reach the core together with samplesPerMs, so they can't be set before dspInfo exists. Block and
 * one-sample processing render through the same core_.
 */
#include "modules/basic/StageEnvelope.h"

#include "engine/dsp/DSPInfo.h"

namespace kestro {

namespace {
namespace stage_envelope {

constexpr const char* kInputNames[] = {"Gate Input", "Retrigger Input"};
constexpr const char* kOutputNames[] = {"Envelope Output", "Activity gate"};

// A time of up to 60000 ms, one minute; the name, the default and the lower limit vary by stage.
NumberDecl timeDecl(const char* name, double value, double min) {
    return NumberDecl{.name = name, .value = value, .min = min, .max = 60000.0, .unit = "ms"};
}

} // namespace stage_envelope
} // namespace

StageEnvelope::StageEnvelope(const char* typeId, const char* typeName, const EnvelopeIds& ids)
    : KitModule({.typeId = typeId, .typeName = typeName,
                 .ports = {.sampleIn = 2, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                 .inputNames = stage_envelope::kInputNames, .outputNames = stage_envelope::kOutputNames}),
      ids_(ids), core_(ids.hold != kNoHold) {
    declare(ids_.attack, stage_envelope::timeDecl("Attack", 5.0, 0.2));
    // A type without a hold stage has kNoHold here, which must not be declared as a parameter.
    // ids_ is initialised before this body runs, so hasHold() can be used.
    if (hasHold())
        declare(ids_.hold, stage_envelope::timeDecl("Hold", 5.0, 0.2));
    declare(ids_.decay, stage_envelope::timeDecl("Decay", 5.0, 1.0));
    declare(ids_.sustain, NumberDecl{.name = "Sustain", .value = 75.0, .min = 0.0, .max = 100.0, .unit = "%"});
    declare(ids_.release, stage_envelope::timeDecl("Release", 10.0, 10.0));
    declare(ids_.zeroOnRetrigger, FlagDecl{.name = "Zero on Retrigger"});
    declare(ids_.smoothZeroOnRetrigger, FlagDecl{.name = "Smooth Zero on Retrigger"});
    declare(ids_.releaseFromCurrent, FlagDecl{.name = "Release time from current value"});
}

void StageEnvelope::updateDecaySustainRelease() {
    core_.setDecaySustainRelease(value<double>(ids_.decay), value<double>(ids_.sustain), value<double>(ids_.release),
                                 dspInfo->samplesPerMs);
}

void StageEnvelope::updateRates() {
    // Without dspInfo there is no samplesPerMs to convert with. updateDecaySustainRelease has no
    // test of its own and relies on its callers for this one.
    if (!dspInfo)
        return;
    core_.setAttack(value<double>(ids_.attack), dspInfo->samplesPerMs);
    if (hasHold())
        core_.setHold(value<double>(ids_.hold), dspInfo->samplesPerMs);
    updateDecaySustainRelease();
}

void StageEnvelope::updateFlags() {
    core_.setZeroOnRetrigger(value<bool>(ids_.zeroOnRetrigger));
    core_.setSmoothZeroOnRetrigger(value<bool>(ids_.smoothZeroOnRetrigger));
    core_.setReleaseFromCurrent(value<bool>(ids_.releaseFromCurrent));
}

void StageEnvelope::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Before init there is no rate yet; init reports every parameter.
    if (!dspInfo)
        return;
    if (id == ParamAllChanged) {
        updateRates();
        updateFlags();
    } else if (id == ids_.attack) {
        core_.setAttack(value<double>(id), dspInfo->samplesPerMs);
    } else if (hasHold() && id == ids_.hold) {
        // hasHold() is tested first so that an id equal to kNoHold can't reach a core built
        // without a hold stage.
        core_.setHold(value<double>(id), dspInfo->samplesPerMs);
    } else if (id == ids_.decay || id == ids_.sustain || id == ids_.release) {
        // The core takes these three in one call, so a change to one resends the other two at
        // their present values.
        updateDecaySustainRelease();
    } else if (id == ids_.zeroOnRetrigger) {
        core_.setZeroOnRetrigger(value<bool>(id));
    } else if (id == ids_.smoothZeroOnRetrigger) {
        core_.setSmoothZeroOnRetrigger(value<bool>(id));
    } else if (id == ids_.releaseFromCurrent) {
        core_.setReleaseFromCurrent(value<bool>(id));
    }
}

void StageEnvelope::dspInfoChanged() {
    updateRates();
    core_.reset();
}

void StageEnvelope::process() {
    core_.render(sampleIn[GateIn], sampleIn[RetriggerIn], sampleOut[EnvelopeOut], sampleOut[ActivityOut],
                 dspInfo->bufferSize, *dspInfo);
}

void StageEnvelope::processSample() {
    core_.renderOne(sampleInValues[GateIn], sampleInValues[RetriggerIn], sampleOutValues[EnvelopeOut],
                    sampleOutValues[ActivityOut], *dspInfo);
}

} // namespace kestro
