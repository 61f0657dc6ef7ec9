/*
 * Rectifies the input and smooths it with a one-pole recursion, y = v + k * (y - v), choosing k
 * anew for each sample from an attack and a release value. Parameter and rate changes only publish
 * new coefficients through atomics, while step, shared by the block and the one-sample form, reads
 * them and carries the level in state_. The activity gate is a plain threshold on that level.
 */
#include "modules/envelopes/EnvelopeFollower.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/envelopes/SmoothingLaw.h"

#include <cmath>

namespace kestro {

namespace {
namespace envelope_follower {

constexpr const char* kOutputNames[] = {"Envelope Output", "Activity gate"};

} // namespace envelope_follower
} // namespace

EnvelopeFollower::EnvelopeFollower()
    : KitModule({.typeId = "com.kestro.EnvelopeFollower", .typeName = "Envelope Follower",
                 .ports = {.sampleIn = 1, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                 .outputNames = envelope_follower::kOutputNames}) {
    declare(AttackId, NumberDecl{.name = "Attack", .value = 500.0, .min = 1.0, .max = 60000.0, .unit = "ms"});
    declare(ReleaseId, NumberDecl{.name = "Release", .value = 500.0, .min = 1.0, .max = 60000.0, .unit = "ms"});
}

void EnvelopeFollower::updateCoefficients(std::int32_t id) {
    // Without a sample rate there is nothing to compute; dspInfoChanged makes both coefficients
    // once it is known.
    if (!dspInfo)
        return;
    if (id == AttackId || id == ParamAllChanged)
        attack_.store(smoothing::coefficientForMs(value<double>(AttackId, 500.0), dspInfo->samplesPerMs),
                      std::memory_order_relaxed);
    if (id == ReleaseId || id == ParamAllChanged)
        release_.store(smoothing::coefficientForMs(value<double>(ReleaseId, 500.0), dspInfo->samplesPerMs),
                       std::memory_order_relaxed);
}

void EnvelopeFollower::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    updateCoefficients(id);
}

void EnvelopeFollower::dspInfoChanged() {
    state_ = 0.0;
    updateCoefficients(ParamAllChanged);
}

void EnvelopeFollower::stop() {
    Vorbel::stop();
    state_ = 0.0;
}

double EnvelopeFollower::step(double x) {
    const double v = std::fabs(x);
    // Equality takes the release side, where the result is v anyway. With k = 0.9, a level of 0
    // and an input of 1 give 0.1, then 0.19.
    const double k = state_ < v ? attack_.load(std::memory_order_relaxed) : release_.load(std::memory_order_relaxed);
    state_ = v + k * (state_ - v);
    return state_;
}

void EnvelopeFollower::process() {
    const Sample* in = sampleIn[0];
    Sample* env = sampleOut[EnvelopeOut];
    Sample* gate = sampleOut[ActivityOut];
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        const double y = step(in[i]);
        env[i] = static_cast<Sample>(y);
        gate[i] = y > 0.0001 ? Sample(1) : Sample(0);
        // Forgotten at once, as in the one-sample form, not at the block's end.
        if (!std::isfinite(y))
            state_ = 0.0;
    }
    // Tiny levels drop to 0 here, once per block; processSample does so after each sample.
    state_ = smoothing::guard(state_);
}

void EnvelopeFollower::processSample() {
    const double y = step(sampleInValues[0]);
    sampleOutValues[EnvelopeOut] = static_cast<Sample>(y);
    sampleOutValues[ActivityOut] = y > 0.0001 ? Sample(1) : Sample(0);
    state_ = smoothing::guard(state_);
}

} // namespace kestro
