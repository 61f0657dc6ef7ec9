/*
 * Produces an exponentially falling envelope and an activity gate from a trigger input. Both
 * processing forms get their factor from factorFor and pass it with each trigger sample to the
 * same ExpDecay, so the level carries over from call to call.
 */
#include "modules/envelopes/BasicExpEnvelope.h"

#include "engine/dsp/DSPInfo.h"

#include <cmath>

namespace kestro {

namespace {
namespace basic_exp_envelope {

constexpr const char* kInputNames[] = {"Trigger Input", "Decay Time (ms) [0,...]"};
constexpr const char* kOutputNames[] = {"Envelope Output", "Activity Gate"};

} // namespace basic_exp_envelope
} // namespace

BasicExpEnvelope::BasicExpEnvelope()
    : KitModule({.typeId = "com.kestro.BasicExpEnvelope", .typeName = "Basic Exponential Envelope",
                 .ports = {.sampleIn = 2, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                 .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                 .inputNames = basic_exp_envelope::kInputNames,
                 .outputNames = basic_exp_envelope::kOutputNames}) {}

// The cached factor is matched by milliseconds alone, so a new rate needs this flag: 10 ms is 441
// samples at 44.1 per ms but 480 at 48.
void BasicExpEnvelope::dspInfoChanged() { factorStale = true; }

void BasicExpEnvelope::start() { decay.silence(); }

double BasicExpEnvelope::factorFor(double ms) {
    // A NaN never equals the last time: read it as 0 here so the exponential
    // is not evaluated at every call.
    ms = std::isnan(ms) ? 0.0 : std::fabs(ms);
    // The flag also lets the first call through: a time of 0 equals the initial lastDecayTime and
    // would otherwise return a factor never computed.
    if (factorStale || ms != lastDecayTime) {
        decayFactor = ExpDecay::factorFor(ms, dspInfo->samplesPerMs);
        lastDecayTime = ms;
        factorStale = false;
    }
    return decayFactor;
}

void BasicExpEnvelope::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const double k = factorFor(sampleIn[DecayIn][0]);
    const Sample* x = sampleIn[TriggerIn];
    Sample* y = sampleOut[EnvelopeOut];
    Sample* active = sampleOut[ActivityOut];
    for (std::int32_t i = 0; i < n; ++i)
        y[i] = decay.next(x[i], active[i], k);
}

void BasicExpEnvelope::processSample() {
    const double k = factorFor(sampleInValues[DecayIn]);
    sampleOutValues[EnvelopeOut] = decay.next(sampleInValues[TriggerIn], sampleOutValues[ActivityOut], k);
}

} // namespace kestro
