// The render thread owns the count while it processes: it reads it at the
// start of a block, counts in a local and stores it at the end. A parameter
// change that moves the count (a raised minimum, a lowered maximum) also
// posts the new count in movedCount, which the next block takes first, so a
// block that ran during the change does not lose it.
//
// The discrete variant counts the samples between input events in order:
// for each moment with events it first counts the samples before it, then
// takes the period event, then the reset event. Step events carry the
// offset of the sample counted. The output holds one event a sample: a
// step on a reset's own sample (period below 2) replaces the reset's event,
// so the port's room of one event a sample never overflows.

#include "modules/basic/Counter.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace kestro {

namespace {
namespace counter {

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();

// Truncation toward zero that saturates and takes NaN as 0.
std::int32_t truncated(double x) {
    if (std::isnan(x))
        return 0;
    if (x >= static_cast<double>(kMaxInt))
        return kMaxInt;
    if (x <= static_cast<double>(kMinInt))
        return kMinInt;
    return static_cast<std::int32_t>(x);
}

std::int32_t stepped(std::int32_t current, std::int32_t lower, std::int32_t upper) {
    return current < upper ? current + 1 : lower;
}

constexpr const char* kInputNames[] = {"Number of samples to increment at", "Reset Trigger Input"};
constexpr const char* kOutputNames[] = {"Counter Value"};

constexpr OSCParameterMethod kMethods[] = {
    {.name = "min_set", .help = "Set the min value:\n[int]", .parameterId = Counter::MinValueId},
    {.name = "max_set", .help = "Set the max value:\n[int]", .parameterId = Counter::MaxValueId},
};

} // namespace counter
} // namespace

Counter::Counter(int discreteFlag)
    : TwinModule({.typeId = "com.kestro.Counter", .typeName = "Counter",
                  .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .capabilitiesOff = CapRandomize,
                  .inputNames = counter::kInputNames, .outputNames = counter::kOutputNames,
                  .oscMethods = counter::kMethods,
                  .discreteTypeId = "com.kestro.discrete.Counter", .discreteSampleMode = true},
                 discreteFlag != 0) {
    const auto limit = [](const char* name, double value) {
        return NumberDecl{.name = name, .value = value, .min = -kFloatRange, .max = kFloatRange, .precision = 0,
                          .gui = GuiTextBox, .exported = false, .flagB = true};
    };
    declare(MinValueId, limit("Min Value", 1.0));
    declare(MaxValueId, limit("Max Value", 16.0));
}

// --- count hand-over -----------------------------------------------------------------------

std::int32_t Counter::takeCount() {
    if (movedCount.load(std::memory_order_relaxed) != kNoMove) {
        const std::int64_t moved = movedCount.exchange(kNoMove, std::memory_order_relaxed);
        if (moved != kNoMove)
            count.store(static_cast<std::int32_t>(moved), std::memory_order_relaxed);
    }
    return count.load(std::memory_order_relaxed);
}

void Counter::moveCount(std::int32_t to) {
    count.store(to, std::memory_order_relaxed);
    movedCount.store(to, std::memory_order_relaxed);
}

void Counter::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        // Initialisation: the count keeps its start value.
        minValue.store(value<std::int32_t>(MinValueId), std::memory_order_relaxed);
        maxValue.store(value<std::int32_t>(MaxValueId), std::memory_order_relaxed);
    } else if (id == MinValueId) {
        const std::int32_t v = value<std::int32_t>(MinValueId);
        minValue.store(v, std::memory_order_relaxed);
        if (count.load(std::memory_order_relaxed) < v)
            moveCount(v);
    } else if (id == MaxValueId) {
        const std::int32_t v = value<std::int32_t>(MaxValueId);
        maxValue.store(v, std::memory_order_relaxed);
        if (count.load(std::memory_order_relaxed) > v)
            moveCount(v);
    }
}

// --- audio -----------------------------------------------------------------------------------

void Counter::takePeriod(double input) {
    const std::int32_t p = counter::truncated(input);
    if (p >= 1)
        period = p;
}

std::int32_t Counter::countAudioSample(double reset, std::int32_t current, std::int32_t lower, std::int32_t upper) {
    std::int32_t base = current;
    if (counter::truncated(reset) == 1) {
        sampleCounter = 1;
        base = lower;
    } else if (sampleCounter < counter::kMaxInt) {
        ++sampleCounter;
    }
    if (sampleCounter > period) {
        sampleCounter = 1;
        return counter::stepped(base, lower, upper);
    }
    return base;
}

void Counter::processAudio() {
    takePeriod(static_cast<double>(sampleIn[PeriodIn][0]));
    const Sample* resets = sampleIn[ResetIn];
    Sample* out = sampleOut[CountOut];
    const std::int32_t lower = minValue.load(std::memory_order_relaxed);
    const std::int32_t upper = maxValue.load(std::memory_order_relaxed);
    std::int32_t current = takeCount();
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    for (std::size_t i = 0; i < n; ++i) {
        current = countAudioSample(static_cast<double>(resets[i]), current, lower, upper);
        out[i] = static_cast<Sample>(current);
    }
    count.store(current, std::memory_order_relaxed);
}

void Counter::processAudioSample() {
    takePeriod(static_cast<double>(sampleInValues[PeriodIn]));
    const std::int32_t current =
        countAudioSample(static_cast<double>(sampleInValues[ResetIn]), takeCount(),
                         minValue.load(std::memory_order_relaxed), maxValue.load(std::memory_order_relaxed));
    count.store(current, std::memory_order_relaxed);
    sampleOutValues[CountOut] = static_cast<Sample>(current);
}

// --- discrete ----------------------------------------------------------------------------------

#if VORBEL_HAS_DISCRETE
void Counter::emitCount(std::uint32_t offset, std::int32_t value) {
    std::vector<DiscreteEvent>& out = discreteOut[CountOut];
    // Offsets never go back within a block, so only the last event can share the sample.
    if (!out.empty() && out.back().offset == offset)
        out.back().value = value;
    else
        emitValue(CountOut, offset, value);
}

void Counter::countDiscreteSamples(std::uint32_t from, std::uint32_t to, std::int32_t& current,
                                   std::int32_t lower, std::int32_t upper) {
    for (std::uint32_t s = from; s < to; ++s) {
        const std::int32_t n = sampleCounter;
        // Counts on before the first period event, so that a late period
        // event steps on its own sample.
        if (sampleCounter < counter::kMaxInt)
            ++sampleCounter;
        if (periodReceived && n >= period) {
            current = counter::stepped(current, lower, upper);
            sampleCounter = 1;
            emitCount(s, current);
        }
    }
}

void Counter::countDiscreteBlock(std::uint32_t blockSize) {
    mergeDiscreteInputs();
    const std::int32_t lower = minValue.load(std::memory_order_relaxed);
    const std::int32_t upper = maxValue.load(std::memory_order_relaxed);
    std::int32_t current = takeCount();
    std::uint32_t position = 0;
    for (const DiscreteInputStep& step : discreteSteps) {
        // Offsets beyond the block count as its last sample.
        const std::uint32_t r = std::min(static_cast<std::uint32_t>(step.offset), blockSize - 1);
        countDiscreteSamples(position, r, current, lower, upper);
        if (step.eventIndex[PeriodIn] >= 0) {
            const DiscreteEvent& e = discreteIn[PeriodIn][static_cast<std::size_t>(step.eventIndex[PeriodIn])];
            if (e.kind == DiscreteEvent::kValue) {
                period = counter::truncated(e.value);  // below 1: every counted sample steps
                periodReceived = true;
            }
        }
        if (step.eventIndex[ResetIn] >= 0 && periodReceived &&
            counter::truncated(discreteIn[ResetIn][static_cast<std::size_t>(step.eventIndex[ResetIn])].value) != 0) {
            sampleCounter = 1;
            current = lower;
            emitCount(r, current);
        }
        position = std::max(position, r);
    }
    countDiscreteSamples(position, blockSize, current, lower, upper);
    count.store(current, std::memory_order_relaxed);
}

void Counter::processDiscrete() { countDiscreteBlock(static_cast<std::uint32_t>(dspInfo->bufferSize)); }

void Counter::processDiscreteSample() {
    // One-sample pulls leave both event sides to the module: the output is
    // emptied before and the inputs after each sample.
    discreteOut[CountOut].clear();
    countDiscreteBlock(1);
    discreteIn[PeriodIn].clear();
    discreteIn[ResetIn].clear();
}
#endif

} // namespace kestro
