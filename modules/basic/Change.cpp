/*
 * Turns a stream of values into the sign of its movement by comparing each value with the one
 * before it. The audio paths start from a reference of 0, so a first sample of 0.5 gives 1, while
 * the event path uses its first value only as a reference. previousValue carries that reference
 * across blocks and calls, so values must be handled in time order.
 */
#include "modules/basic/Change.h"

#include "engine/dsp/DSPInfo.h"
#include "platform/log/TraceLog.h"

#include <cmath>

namespace kestro {

namespace {
namespace change_module {

constexpr const char* kInputNames[] = {"Value Input"};
constexpr const char* kOutputNames[] = {"Change Output"};

// A NaN on either side fails both comparisons and gives 0.
inline Sample direction(double x, double previous) { return x > previous ? 1 : (x < previous ? -1 : 0); }

} // namespace change_module
} // namespace

Change::Change(std::int32_t discreteFlag)
    : TwinModule({.typeId = "com.kestro.Change", .typeName = "Change",
                  .ports = {.sampleIn = 1, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                  .inputNames = change_module::kInputNames, .outputNames = change_module::kOutputNames,
                  .discreteTypeId = "com.kestro.discrete.Change"},
                 discreteFlag == 1) {
    if (!kHasDiscrete && discreteFlag == 1)
        TraceLog::error("Change: this build has no discrete ports, making the audio form");
}

void Change::processAudio() {
    const Sample* in = sampleIn[ValueIn];
    Sample* out = sampleOut[ChangeOut];
    double previous = previousValue;
    // From a reference of 0, the samples 0.5, 0.5, 0.2 give 1, 0, -1.
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        const double x = in[i];
        out[i] = change_module::direction(x, previous);
        previous = x;
    }
    previousValue = previous;
}

void Change::processAudioSample() {
    const double x = sampleInValues[ValueIn];
    sampleOutValues[ChangeOut] = change_module::direction(x, previousValue);
    previousValue = x;
}

#if VORBEL_HAS_DISCRETE
void Change::processDiscrete() {
    for (const DiscreteEvent& e : discreteIn[ValueIn]) {
        if (e.kind != DiscreteEvent::kValue)
            continue;
        // A NaN reference would never compare again: take the next value
        // as the reference instead.
        if (firstEvent || std::isnan(previousValue)) {
            previousValue = e.value;
            firstEvent = false;
            continue;
        }
        // A skipped NaN leaves the reference alone: 3, NaN, 5 emits a single 1, at the 5.
        if (e.value == previousValue || std::isnan(e.value))
            continue;
        emitValue(ChangeOut, e.offset, e.value > previousValue ? 1.0 : -1.0);
        previousValue = e.value;
    }
}
#endif

} // namespace kestro
