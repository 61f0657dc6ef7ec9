// The render thread owns the count while it processes: it reads it at the
// start of a block, counts in a local and stores it at the end. A parameter
// change that moves the count (a raised minimum, a lowered maximum) also
// posts the new count in movedCount, which the next block takes first, so a
// block that ran during the change does not lose it.
//
// The discrete variant counts the samples between input events in order:
// for each moment with events it first counts the samples before it, then
// takes the period event, then the reset event. Step events carry the
// offset of the sample counted.

#include "modules/basic/Counter.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

namespace kestro {

namespace {

constexpr double kFloatLimit = std::numeric_limits<float>::max();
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

std::int32_t integerValue(Parameter* p) {
    std::int32_t v = 0;
    if (p)
        p->getValue(v);
    return v;
}

std::string lastAddressPart(const std::string& address) {
    const std::size_t slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

} // namespace

Counter::Counter(int discreteFlag) : discrete(kHasDiscrete && discreteFlag != 0 ? 1 : 0) {
    typeName = "Counter";
    if (discrete) {
        setTypeId("com.kestro.discrete.Counter");
#if VORBEL_HAS_DISCRETE
        discreteInCount = 2;
        discreteOutCount = 1;
#endif
    } else {
        setTypeId("com.kestro.Counter");
        sampleInCount = 2;
        sampleOutCount = 1;
    }
    capabilities = (capabilities & ~CapRandomize) | CapSampleMode;

    const char* const names[] = {"Min Value", "Max Value"};
    const double defaults[] = {1.0, 16.0};
    for (std::int32_t id = 0; id < 2; ++id) {
        auto p = std::make_unique<Parameter>(this, id, names[id], GuiTextBox, false, defaults[id], -kFloatLimit,
                                             kFloatLimit, 0.01, std::string(), 0, CurveLinear, std::string());
        p->setFlagB(true);
        addParameter(std::move(p));
    }
}

Counter::~Counter() = default;

void Counter::updateChannelNames() {
    if (inputs.size() >= 2) {
        inputs[0].name = "Number of samples to increment at";
        inputs[1].name = "Reset Trigger Input";
    }
    if (!outputs.empty())
        outputs[0].name = "Counter Value";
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
        minValue.store(integerValue(getParameter(0)), std::memory_order_relaxed);
        maxValue.store(integerValue(getParameter(1)), std::memory_order_relaxed);
    } else if (id == 0) {
        const std::int32_t v = integerValue(getParameter(0));
        minValue.store(v, std::memory_order_relaxed);
        if (count.load(std::memory_order_relaxed) < v)
            moveCount(v);
    } else if (id == 1) {
        const std::int32_t v = integerValue(getParameter(1));
        maxValue.store(v, std::memory_order_relaxed);
        if (count.load(std::memory_order_relaxed) > v)
            moveCount(v);
    }
}

// --- audio -----------------------------------------------------------------------------------

void Counter::takePeriod(double input) {
    const std::int32_t p = truncated(input);
    if (p >= 1)
        period = p;
}

std::int32_t Counter::countAudioSample(double reset, std::int32_t current, std::int32_t lower, std::int32_t upper) {
    std::int32_t base = current;
    if (truncated(reset) == 1) {
        sampleCounter = 1;
        base = lower;
    } else if (sampleCounter < kMaxInt) {
        ++sampleCounter;
    }
    if (sampleCounter > period) {
        sampleCounter = 1;
        return stepped(base, lower, upper);
    }
    return base;
}

void Counter::processAudio() {
    takePeriod(static_cast<double>(sampleIn[0][0]));
    const Sample* resets = sampleIn[1];
    Sample* out = sampleOut[0];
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

// --- discrete ----------------------------------------------------------------------------------

void Counter::emit(std::uint32_t offset, std::int32_t value) {
#if VORBEL_HAS_DISCRETE
    DiscreteEvent event;
    event.offset = offset;
    event.value = value;
    discreteOut[0].push_back(event);
#endif
}

void Counter::countDiscreteSamples(std::uint32_t from, std::uint32_t to, std::int32_t& current,
                                   std::int32_t lower, std::int32_t upper) {
    for (std::uint32_t s = from; s < to; ++s) {
        const std::int32_t n = sampleCounter;
        // Counts on before the first period event, so that a late period
        // event steps on its own sample.
        if (sampleCounter < kMaxInt)
            ++sampleCounter;
        if (periodReceived && n >= period) {
            current = stepped(current, lower, upper);
            sampleCounter = 1;
            emit(s, current);
        }
    }
}

void Counter::processDiscrete(std::uint32_t blockSize) {
#if VORBEL_HAS_DISCRETE
    mergeDiscreteInputs();
    const std::int32_t lower = minValue.load(std::memory_order_relaxed);
    const std::int32_t upper = maxValue.load(std::memory_order_relaxed);
    std::int32_t current = takeCount();
    std::uint32_t position = 0;
    for (const DiscreteInputStep& step : discreteSteps) {
        // Offsets beyond the block count as its last sample.
        const std::uint32_t r = std::min(static_cast<std::uint32_t>(step.offset), blockSize - 1);
        countDiscreteSamples(position, r, current, lower, upper);
        if (step.eventIndex[0] >= 0) {
            const DiscreteEvent& e = discreteIn[0][static_cast<std::size_t>(step.eventIndex[0])];
            if (e.kind == DiscreteEvent::kValue) {
                period = truncated(e.value);  // below 1: every counted sample steps
                periodReceived = true;
            }
        }
        if (step.eventIndex[1] >= 0 && periodReceived &&
            truncated(discreteIn[1][static_cast<std::size_t>(step.eventIndex[1])].value) != 0) {
            sampleCounter = 1;
            current = lower;
            emit(r, current);
        }
        position = std::max(position, r);
    }
    countDiscreteSamples(position, blockSize, current, lower, upper);
    count.store(current, std::memory_order_relaxed);
#endif
}

// --- both ----------------------------------------------------------------------------------------

void Counter::process() {
    if (discrete)
        processDiscrete(static_cast<std::uint32_t>(dspInfo->bufferSize));
    else
        processAudio();
}

void Counter::processSample() {
    if (!discrete) {
        takePeriod(static_cast<double>(sampleInValues[0]));
        const std::int32_t current =
            countAudioSample(static_cast<double>(sampleInValues[1]), takeCount(),
                             minValue.load(std::memory_order_relaxed), maxValue.load(std::memory_order_relaxed));
        count.store(current, std::memory_order_relaxed);
        sampleOutValues[0] = static_cast<Sample>(current);
        return;
    }
#if VORBEL_HAS_DISCRETE
    // One-sample pulls leave both event sides to the module: the output is
    // emptied before and the inputs after each sample.
    discreteOut[0].clear();
    processDiscrete(1);
    discreteIn[0].clear();
    discreteIn[1].clear();
#endif
}

// --- OSC -----------------------------------------------------------------------------------------

void Counter::getOSCMethods(std::vector<std::string>& names) {
    Vorbel::getOSCMethods(names);
    names.push_back("min_set");
    names.push_back("max_set");
}

bool Counter::getOSCMethodHelp(const std::string& method, std::string& help) {
    if (Vorbel::getOSCMethodHelp(method, help))
        return true;
    if (method == "min_set") {
        help = "Set the min value:\n[int]";
        return true;
    }
    if (method == "max_set") {
        help = "Set the max value:\n[int]";
        return true;
    }
    return false;
}

void Counter::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    const std::string method = lastAddressPart(address);
    const std::int32_t id = method == "min_set" ? 0 : (method == "max_set" ? 1 : -1);
    if (id < 0) {
        Vorbel::handleOSCMessage(address, arguments);
        return;
    }
    Parameter* p = getParameter(id);
    if (!p || arguments.empty() || arguments[0].type != OSCArgument::Int32)
        return;
    setParameter(p, arguments[0].intValue);
    fireParameterUpdate(p, true);
}

} // namespace kestro
