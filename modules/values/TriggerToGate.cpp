/*
 * Holds the output at 1.0 for a number of samples after a trigger, by way of the small state
 * machine in step(). The block and per-sample paths both feed it, so an open gate carries on
 * across blocks and from one path to the other.
 */
#include "modules/values/TriggerToGate.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/values/Saturate.h"

namespace kestro {

namespace {
namespace trigger_to_gate {

constexpr const char* kInputNames[] = {"Trigger Input", "Gate Time In Samples"};
constexpr const char* kOutputNames[] = {"Gate Output"};

} // namespace trigger_to_gate
} // namespace

TriggerToGate::TriggerToGate()
    : KitModule({.typeId = "com.kestro.TriggerToGate", .typeName = "Trigger To Gate",
                 .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode, .guiState = 2,
                 .inputNames = trigger_to_gate::kInputNames, .outputNames = trigger_to_gate::kOutputNames}) {}

double TriggerToGate::step(double trigger, double gateTime) {
    const bool fired = trigger == 1.0;
    const std::int64_t n = values::saturatedInt64(gateTime);
    if (open_) {
        // count_ is the number of samples of this gate already sent. With a gate time of 3, the
        // opening sample leaves it at 1, the next two read 1 and 2, and the fourth reads 3 and
        // closes the gate.
        const std::int64_t k = count_++;
        if (k >= n) {
            open_ = false;
            count_ = 0;
            return 0.0;
        }
        if (fired)
            count_ = 1;
        return 1.0;
    }
    if (!fired || n <= 0) {
        count_ = 0;
        return 0.0;
    }
    open_ = true;
    count_ = 1;
    return 1.0;
}

void TriggerToGate::process() {
    const Sample* trigger = sampleIn[TriggerIn];
    const Sample* gateTime = sampleIn[GateTimeIn];
    Sample* out = sampleOut[GateOut];
    const std::int32_t n = dspInfo->bufferSize;
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(step(trigger[i], gateTime[i]));
}

void TriggerToGate::processSample() {
    sampleOutValues[GateOut] = static_cast<Sample>(step(sampleInValues[TriggerIn], sampleInValues[GateTimeIn]));
}

} // namespace kestro
