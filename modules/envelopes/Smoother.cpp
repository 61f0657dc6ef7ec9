/*
 * Two one-pole smoothers run the same recursion, state = (state - x) * k + x, and differ in where
 * k comes from. One gets it from a parameter in milliseconds, computed outside the render loop and
 * handed over in an atomic; the other derives it from a time signal while processing and so needs
 * no sample rate. Both keep their state across blocks and drop it to 0 when it is tiny or not
 * finite.
 */
#include "modules/envelopes/Smoother.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/envelopes/SmoothingLaw.h"

#include <cmath>

namespace kestro {

namespace {
namespace smoother_module {

constexpr const char* kBasicInputNames[] = {nullptr, "Smooth time in samples"};

} // namespace smoother_module
} // namespace

Smoother::Smoother()
    : KitModule({.typeId = "com.kestro.Smoother", .typeName = "Smoother", .ports = {.sampleIn = 1, .sampleOut = 1},
                 .capabilitiesOn = CapSampleMode}) {
    declare(TimeId, NumberDecl{.name = "Time", .value = 10.0, .min = 1.0, .max = 60000.0, .unit = "ms"});
}

void Smoother::updateCoefficient() {
    if (dspInfo)
        k_.store(smoothing::coefficientForMs(value<double>(TimeId, 10.0), dspInfo->samplesPerMs),
                 std::memory_order_relaxed);
}

void Smoother::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == TimeId || id == ParamAllChanged)
        updateCoefficient();
}

void Smoother::dspInfoChanged() {
    state_ = 0.0;
    updateCoefficient();
}

void Smoother::stop() {
    Vorbel::stop();
    state_ = 0.0;
}

void Smoother::process() {
    // One load keeps k the same for the block. With k = 0.9, an input stepping from 0 to 1 gives
    // 0.1, then 0.19.
    const double k = k_.load(std::memory_order_relaxed);
    const Sample* in = sampleIn[0];
    Sample* out = sampleOut[0];
    double y = state_;
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        const double v = in[i];
        y = (y - v) * k + v;
        out[i] = static_cast<Sample>(y);
        // Forgotten at once, as in the one-sample form, not at the block's end.
        if (!std::isfinite(y))
            y = 0.0;
    }
    state_ = smoothing::guard(y);
}

void Smoother::processSample() {
    const double v = sampleInValues[0];
    state_ = (state_ - v) * k_.load(std::memory_order_relaxed) + v;
    sampleOutValues[0] = static_cast<Sample>(state_);
    state_ = smoothing::guard(state_);
}

BasicSmoother::BasicSmoother()
    : KitModule({.typeId = "com.kestro.Smoother.basic", .typeName = "Smoother (basic)",
                 .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode, .guiState = 2,
                 .inputNames = smoother_module::kBasicInputNames}) {}

double BasicSmoother::step(double x, double t) {
    // The initial pair, time 0 and k 0, already agrees with coefficientForSamples. A NaN time
    // keeps the last k: NaN differs even from itself, so without the second test k would be remade
    // each sample, as 0. A time of 100 gives about 0.955.
    if (t != lastTime_ && !std::isnan(t)) {
        k_ = smoothing::coefficientForSamples(t);
        lastTime_ = t;
    }
    state_ = (state_ - x) * k_ + x;
    return state_;
}

void BasicSmoother::process() {
    const Sample* x = sampleIn[SignalIn];
    const Sample* t = sampleIn[TimeIn];
    Sample* out = sampleOut[0];
    // As in the one-sample form, a state that is not finite is forgotten
    // before it is written.
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        step(x[i], t[i]);
        if (!std::isfinite(state_))
            state_ = 0.0;
        out[i] = static_cast<Sample>(state_);
    }
    state_ = smoothing::guard(state_);
}

void BasicSmoother::processSample() {
    step(sampleInValues[SignalIn], sampleInValues[TimeIn]);
    // The guard comes before the write here, so a tiny state is output as 0.
    state_ = smoothing::guard(state_);
    sampleOutValues[0] = static_cast<Sample>(state_);
}

} // namespace kestro
