#include "modules/triggers/SampleAndHold.h"

#include "engine/dsp/DSPInfo.h"

namespace kestro {

namespace {
namespace sample_and_hold {

constexpr const char* kInputNames[] = {nullptr, "Trigger Input"};
constexpr const char* kTypes[] = {"Rising edge", "Falling edge", "Either edge"};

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
        triggerType.store(value<std::int32_t>(TriggerTypeId), std::memory_order_relaxed);
        polarity.store(1, std::memory_order_relaxed);
    }
}

double SampleAndHold::step(double signal, double trigger) {
    std::int32_t pol = polarity.load(std::memory_order_relaxed);
    switch (triggerType.load(std::memory_order_relaxed)) {
    case RisingEdge:
        if (trigger > 0.0) {
            if (armed) {
                held = signal;
                armed = false;
                pol = 1;
            }
        } else {
            armed = true;
            pol = -1;
        }
        break;
    case FallingEdge:
        if (trigger < 0.0) {
            if (armed) {
                held = signal;
                armed = false;
                pol = -1;
            }
        } else {
            armed = true;
            pol = 1;
        }
        break;
    case EitherEdge:
        if (pol == 1 && trigger < 0.0) {
            held = signal;
            pol = -1;
        } else if (pol == -1 && trigger > 0.0) {
            held = signal;
            pol = 1;
        } else if (armed) {
            held = signal;
        }
        armed = false;
        break;
    default:
        break;
    }
    polarity.store(pol, std::memory_order_relaxed);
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
