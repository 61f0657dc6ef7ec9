/*
 * Copies the signal into a held value at the chosen edge of the trigger and outputs that value at
 * each sample. Block and one-sample calls both go through step(), so its state carries over
 * between them. The trigger type arrives from other threads as an atomic, with a flag that has the
 * render thread reset the polarity itself.
 */
#include "modules/triggers/SampleAndHold.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <iterator>

namespace kestro {

namespace {
namespace sample_and_hold {

constexpr const char* kInputNames[] = {nullptr, "Trigger Input"};
constexpr const char* kTypes[] = {"Rising edge", "Falling edge", "Either edge"};
constexpr std::int32_t kTypeCount = static_cast<std::int32_t>(std::size(kTypes));

} // namespace sample_and_hold
} // namespace

SampleAndHold::SampleAndHold()
    : KitModule({.typeId = "com.kestro.SampleAndHold", .typeName = "Sample and Hold",
                 .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                 .inputNames = sample_and_hold::kInputNames}) {
    declare(TriggerTypeId, ChoiceDecl{.name = "Trigger Type", .choices = sample_and_hold::kTypes});
}

void SampleAndHold::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == TriggerTypeId || id == ParamAllChanged) {
        // A value beyond the list (loading, OSC and links do not clamp it)
        // reads as its nearest entry: 3 or 2.6 took nothing at all.
        const std::int32_t type = nearestChoice(value(TriggerTypeId, 0.0), sample_and_hold::kTypeCount);
        // The type goes first and the flag second with release, so the step that acquires the flag
        // sees the new type as well.
        triggerType.store(type, std::memory_order_relaxed);
        typeChanged.store(true, std::memory_order_release);
    }
}

double SampleAndHold::step(double signal, double trigger) {
    // Loaded first: the exchange, a locked write, is rare.
    if (typeChanged.load(std::memory_order_relaxed) && typeChanged.exchange(false, std::memory_order_acquire))
        polarity = 1;
    switch (triggerType.load(std::memory_order_relaxed)) {
    case RisingEdge:
        // A trigger running 0, 0.5, 0.7, -0.1, 0.2 takes the signal at 0.5 and at 0.2. A trigger
        // of 0 or less re-arms, and since armed starts out true, a trigger already high at the
        // first sample takes too.
        if (trigger > 0.0) {
            if (armed) {
                held = signal;
                armed = false;
                polarity = 1;
            }
        } else {
            armed = true;
            polarity = -1;
        }
        break;
    case FallingEdge:
        // The mirror of the rising case, except that 0 re-arms here as well: a fall from 0.5 to 0
        // takes nothing until the trigger goes below 0.
        if (trigger < 0.0) {
            if (armed) {
                held = signal;
                armed = false;
                polarity = -1;
            }
        } else {
            armed = true;
            polarity = 1;
        }
        break;
    case EitherEdge:
        // Exactly 0 leaves the polarity alone, so 1, 0, 1 takes nothing, while 1, 0, -1 takes at
        // the -1.
        if (polarity == 1 && trigger < 0.0) {
            held = signal;
            polarity = -1;
        } else if (polarity == -1 && trigger > 0.0) {
            held = signal;
            // The branch below takes the signal once without a sign change when armed is still
            // set, as at the very first sample.
            polarity = 1;
        } else if (armed) {
            held = signal;
        }
        armed = false;
        break;
    default:
        break;
    }
    return held;
}

void SampleAndHold::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* s = sampleIn[SignalIn];
    const Sample* t = sampleIn[TriggerIn];
    Sample* out = sampleOut[0];
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(step(s[i], t[i]));
}

void SampleAndHold::processSample() {
    sampleOutValues[0] = static_cast<Sample>(step(sampleInValues[SignalIn], sampleInValues[TriggerIn]));
}

} // namespace kestro
