#include "modules/basic/Change.h"

#include "engine/dsp/DSPInfo.h"
#include "platform/log/TraceLog.h"

#include <cmath>

namespace kestro {

Change::Change(std::int32_t discreteFlag) {
    typeName = "Change";
    guiState = 2;
    capabilities &= ~(CapRandomize | CapPresets);
#if VORBEL_HAS_DISCRETE
    if (discreteFlag == 1) {
        discrete = 1;
        typeId = "com.kestro.discrete.Change";
        discreteInCount = 1;
        discreteOutCount = 1;
        return;
    }
#else
    if (discreteFlag == 1)
        TraceLog::error("Change: this build has no discrete ports, making the audio form");
#endif
    typeId = "com.kestro.Change";
    sampleInCount = 1;
    sampleOutCount = 1;
    capabilities |= CapSampleMode;
}

void Change::updateChannelNames() {
    inputs[0].name = "Value Input";
    outputs[0].name = "Change Output";
}

namespace {
inline Sample direction(double x, double previous) {
    return x > previous ? 1 : (x < previous ? -1 : 0);
}
} // namespace

void Change::process() {
#if VORBEL_HAS_DISCRETE
    if (discrete) {
        processEvents();
        return;
    }
#endif
    const Sample* in = sampleIn[0];
    Sample* out = sampleOut[0];
    double previous = previousValue;
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        const double x = in[i];
        out[i] = direction(x, previous);
        previous = x;
    }
    previousValue = previous;
}

void Change::processSample() {
    if (discrete)
        return;
    const double x = sampleInValues[0];
    sampleOutValues[0] = direction(x, previousValue);
    previousValue = x;
}

#if VORBEL_HAS_DISCRETE
void Change::processEvents() {
    std::vector<DiscreteEvent>& out = discreteOut[0];
    for (const DiscreteEvent& e : discreteIn[0]) {
        if (e.kind != DiscreteEvent::kValue)
            continue;
        // A NaN reference would never compare again: take the next value
        // as the reference instead.
        if (firstEvent || std::isnan(previousValue)) {
            previousValue = e.value;
            firstEvent = false;
            continue;
        }
        if (e.value == previousValue || std::isnan(e.value))
            continue;
        DiscreteEvent emitted;
        emitted.kind = DiscreteEvent::kValue;
        emitted.offset = e.offset;
        emitted.value = e.value > previousValue ? 1.0 : -1.0;
        out.push_back(emitted);
        previousValue = e.value;
    }
}
#endif

} // namespace kestro
