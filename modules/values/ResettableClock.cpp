/*
 * Turns a length in samples into repeating triggers or a one-shot gate, one output sample at a
 * time. Block and single-sample processing both check the active flag first, then hand each
 * length, with any reset, to the subclass's step, which keeps its state in the shared countdown.
 * Parameter changes and stops leave the countdown alone and only raise an atomic flag, which the
 * next active sample consumes.
 */
#include "modules/values/ResettableClock.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/values/Saturate.h"

#include <algorithm>

namespace kestro {

namespace {
namespace resettable_clock {

constexpr const char* kTriggerInputs[] = {"# of samples between triggers", "Reset Clock"};
constexpr const char* kTriggerOutputs[] = {"Trigger Output"};
constexpr const char* kGateInputs[] = {"# of samples for the gate to be active", "Reset Clock"};
constexpr const char* kGateOutputs[] = {"Gate Output"};

} // namespace resettable_clock
} // namespace

ResettableClock::ResettableClock(const ModuleShape& shape) : KitModule(shape) {
    declare(ActivateId, FlagDecl{.name = "Activate"});
}

void ResettableClock::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // ParamAllChanged also re-reads "Activate", so such a change restarts a clock that was already
    // on.
    if (id != ActivateId && id != ParamAllChanged)
        return;
    const bool on = value(ActivateId, false);
    // The reset before the switch: a block that finds the clock on also
    // finds its reset, never a countdown left from before.
    if (on)
        reset_.store(true, std::memory_order_relaxed);
    // The release pairs with the acquire loads in process and processSample, which is what makes
    // the earlier reset store visible to them.
    active_.store(on, std::memory_order_release);
}

void ResettableClock::stop() {
    Vorbel::stop();
    reset_.store(true, std::memory_order_relaxed);
}

void ResettableClock::process() {
    Sample* out = sampleOut[ClockOut];
    const std::int32_t n = dspInfo->bufferSize;
    // Returning here leaves a pending reset untaken, so it waits for the first active sample.
    if (!active_.load(std::memory_order_acquire)) {
        std::fill(out, out + n, Sample(0));
        return;
    }
    const Sample* length = sampleIn[LengthIn];
    const Sample* reset = sampleIn[ResetIn];
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(step(length[i], takeReset(reset[i])));
}

void ResettableClock::processSample() {
    if (!active_.load(std::memory_order_acquire)) {
        sampleOutValues[ClockOut] = Sample(0);
        return;
    }
    sampleOutValues[ClockOut] =
        static_cast<Sample>(step(sampleInValues[LengthIn], takeReset(sampleInValues[ResetIn])));
}

TriggerClock::TriggerClock()
    : ResettableClock({.typeId = "com.kestro.TriggerClock", .typeName = "TriggerClock",
                       .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                       .inputNames = resettable_clock::kTriggerInputs,
                       .outputNames = resettable_clock::kTriggerOutputs}) {}

// With period 4 and a reset on sample 0, samples 0 to 2 count down from 4 to 1 and sample 3
// triggers and reloads 4, so the next trigger is on sample 7. A period changed without a reset
// counts only from the next reload.
double TriggerClock::step(double period, bool reset) {
    const std::int64_t p = values::saturatedMagnitude(period);
    if (reset)
        countdown_ = p;
    if (countdown_ > 1) {
        --countdown_;
        return 0.0;
    }
    countdown_ = p;
    return 1.0;
}

GateClock::GateClock()
    : ResettableClock({.typeId = "com.kestro.GateClock", .typeName = "GateClock",
                       .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                       .inputNames = resettable_clock::kGateInputs,
                       .outputNames = resettable_clock::kGateOutputs}) {}

// The length matters only on a reset sample: length 3 gives 1 on that sample and the next two,
// then 0. A reset during an open gate starts the count again, and one without a cable closes it.
double GateClock::step(double length, bool reset) {
    const bool cabled = !inputs.empty() && inputs[LengthIn].connectionCount > 0;
    const std::int64_t n = cabled ? values::saturatedMagnitude(length) : -1;
    const std::int64_t d = reset ? n : countdown_;
    countdown_ = d > 0 ? d - 1 : -1;
    return d > 0 ? 1.0 : 0.0;
}

} // namespace kestro
