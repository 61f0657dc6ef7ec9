/*
 * Limits samples or event values to a range whose two bounds are held in atomics. parameterChanged
 * stores the bounds from the thread that changes a parameter, and the render methods load them
 * without locking. The comparison runs in double; the audio paths narrow the result to the sample
 * type afterwards.
 */
#include "modules/basic/Clip.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/DiscreteRoom.h"

#include <cstddef>

namespace kestro {

namespace {
namespace clip_module {

// NaN passes through; so does everything when a bound is NaN.
double clipped(double x, double lower, double higher) { return x < lower ? lower : (x > higher ? higher : x); }

} // namespace clip_module
} // namespace

Clip::Clip(int discreteFlag)
    : TwinModule({.typeId = "com.kestro.Clip", .typeName = "Clip",
                  .ports = {.sampleIn = 1, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .capabilitiesOff = CapRandomize,
                  .discreteTypeId = "com.kestro.discrete.Clip"},
                 discreteFlag != 0) {
    declare(LowerBoundId, NumberDecl{.name = "Lower Bound", .value = -1.0, .min = -kFloatRange, .max = kFloatRange,
                                     .gui = GuiTextBox});
    declare(HigherBoundId, NumberDecl{.name = "Higher Bound", .value = 1.0, .min = -kFloatRange, .max = kFloatRange,
                                      .gui = GuiTextBox});
}

void Clip::processAudio() {
    // Loaded once, so one pair of bounds serves the whole block and a change shows from the next
    // block on.
    const double lower = lowerBound.load(std::memory_order_relaxed);
    const double higher = higherBound.load(std::memory_order_relaxed);
    const Sample* in = sampleIn[ValueIn];
    Sample* out = sampleOut[ValueOut];
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    // With bounds -1 and 1, 1.5 becomes 1. With them crossed as 1 and -1, 0 becomes 1 and 2
    // becomes -1.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(clip_module::clipped(static_cast<double>(in[i]), lower, higher));
}

void Clip::processAudioSample() {
    const double x = sampleInValues[ValueIn];
    sampleOutValues[ValueOut] = static_cast<Sample>(clip_module::clipped(
        x, lowerBound.load(std::memory_order_relaxed), higherBound.load(std::memory_order_relaxed)));
}

#if VORBEL_HAS_DISCRETE
void Clip::processDiscrete() {
    const double lower = lowerBound.load(std::memory_order_relaxed);
    const double higher = higherBound.load(std::memory_order_relaxed);
    for (const DiscreteEvent& event : discreteIn[ValueIn]) {
        if (event.kind != DiscreteEvent::kValue)
            continue;
        // Working on a copy keeps the event's offset and kind and leaves the input event untouched
        // for its other readers.
        DiscreteEvent clippedEvent = event;
        clippedEvent.value = clip_module::clipped(event.value, lower, higher);
        emitWithinRoom(discreteOut[ValueOut], clippedEvent);
    }
}
#endif

void Clip::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // ParamAllChanged passes both tests and refreshes both bounds. The fallback -1.0, like 1.0
    // below, matches the declared default and the field's initial value; keep them in step.
    if (id == LowerBoundId || id == ParamAllChanged)
        lowerBound.store(value(LowerBoundId, -1.0), std::memory_order_relaxed);
    if (id == HigherBoundId || id == ParamAllChanged)
        higherBound.store(value(HigherBoundId, 1.0), std::memory_order_relaxed);
}

} // namespace kestro
