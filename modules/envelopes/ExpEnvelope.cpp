/*
 * Passes each trigger sample through the shared ExpDecay, which holds the running level, and
 * writes its envelope and activity results. A new decay time reaches the render side only as a
 * factor in an atomic, so a decay in progress keeps its level and goes on at the new rate; a
 * dspInfo change or a start silences it instead.
 */
#include "modules/envelopes/ExpEnvelope.h"

#include "engine/dsp/DSPInfo.h"

namespace kestro {

namespace {
namespace exp_envelope {

constexpr const char* kInputNames[] = {"Trigger Input"};
constexpr const char* kOutputNames[] = {"Envelope Output", "Activity Gate"};

} // namespace exp_envelope
} // namespace

ExpEnvelope::ExpEnvelope()
    : KitModule({.typeId = "com.kestro.ExpEnvelope", .typeName = "Exponential Envelope",
                 .ports = {.sampleIn = 1, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                 .inputNames = exp_envelope::kInputNames, .outputNames = exp_envelope::kOutputNames}) {
    declare(DecayId, NumberDecl{.name = "Decay", .value = 100.0, .min = 0.0, .max = 60000.0, .step = 0.01,
                                .unit = "ms", .precision = 3});
}

void ExpEnvelope::computeFactor() {
    // At 48 samples per ms the default 100 ms gives exp(-4.605 / (101 * 48)), about 0.99905 per
    // sample.
    if (dspInfo)
        decayFactor.store(ExpDecay::factorFor(value(DecayId, 100.0), dspInfo->samplesPerMs),
                          std::memory_order_relaxed);
}

void ExpEnvelope::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == DecayId || id == ParamAllChanged)
        computeFactor();
}

void ExpEnvelope::dspInfoChanged() {
    decay.silence();
    computeFactor();
}

void ExpEnvelope::start() { decay.silence(); }

void ExpEnvelope::process() {
    const std::int32_t n = dspInfo->bufferSize;
    // Read once, so the whole block decays at one rate.
    const double k = decayFactor.load(std::memory_order_relaxed);
    const Sample* x = sampleIn[TriggerIn];
    Sample* y = sampleOut[EnvelopeOut];
    Sample* active = sampleOut[ActivityOut];
    for (std::int32_t i = 0; i < n; ++i)
        y[i] = decay.next(x[i], active[i], k);
}

void ExpEnvelope::processSample() {
    sampleOutValues[EnvelopeOut] = decay.next(sampleInValues[TriggerIn], sampleOutValues[ActivityOut],
                                              decayFactor.load(std::memory_order_relaxed));
}

} // namespace kestro
