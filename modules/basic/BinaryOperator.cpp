// The operators are plain functions of two doubles; the block loop is
// instantiated once per operator so that each loop is a simple element-wise
// pass the compiler can vectorise. Samples are widened to double and the
// result narrowed once, which in the 32-bit build gives the correctly
// rounded float result for + - * / and a more accurate one for the rest.

#include "modules/basic/BinaryOperator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

namespace kestro {

namespace {

double add(double l, double r) { return l + r; }
double subtract(double l, double r) { return l - r; }
double multiply(double l, double r) { return l * r; }
double divide(double l, double r) { return (r == 0.0 || std::isnan(r)) ? 1.0 : l / r; }
double modulo(double l, double r) { return std::fmod(l, r); }
double power(double l, double r) { return std::pow(l, r); }
double minimum(double l, double r) { return l <= r ? l : r; }
double maximum(double l, double r) { return l >= r ? l : r; }
double loudest(double l, double r) { return std::fabs(r) < std::fabs(l) ? l : r; }
double quietest(double l, double r) { return std::fabs(r) < std::fabs(l) ? r : l; }
double angle(double l, double r) { return (l != 0.0 && r != 0.0) ? std::atan2(l, r) : 0.0; }

using OperatorFunction = double (*)(double, double);

constexpr OperatorFunction kOperators[BinaryOperator::OperatorCount] = {
    add, subtract, multiply, divide, modulo, power, minimum, maximum, loudest, quietest, angle,
};

const char* const kChoices[BinaryOperator::OperatorCount] = {
    "+", "-", "*", "/", "%", "**", "MIN", "MAX", "LOUDEST", "QUIETEST", "ATAN2",
};

const char* const kRenameLabels[BinaryOperator::OperatorCount] = {
    "+", "-", "*", "/", "Mod", "Pow", "Min", "Max", "Loudest", "Quietest", "Atan2",
};

bool validOperator(std::int32_t op) { return op >= 0 && op < BinaryOperator::OperatorCount; }

template <OperatorFunction F>
void combine(const Sample* l, const Sample* r, Sample* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(F(static_cast<double>(l[i]), static_cast<double>(r[i])));
}

void combineBlock(std::int32_t op, const Sample* l, const Sample* r, Sample* out, std::size_t n) {
    switch (op) {
    case BinaryOperator::Add: combine<add>(l, r, out, n); break;
    case BinaryOperator::Subtract: combine<subtract>(l, r, out, n); break;
    case BinaryOperator::Multiply: combine<multiply>(l, r, out, n); break;
    case BinaryOperator::Divide: combine<divide>(l, r, out, n); break;
    case BinaryOperator::Remainder: combine<modulo>(l, r, out, n); break;
    case BinaryOperator::Power: combine<power>(l, r, out, n); break;
    case BinaryOperator::Minimum: combine<minimum>(l, r, out, n); break;
    case BinaryOperator::Maximum: combine<maximum>(l, r, out, n); break;
    case BinaryOperator::Loudest: combine<loudest>(l, r, out, n); break;
    case BinaryOperator::Quietest: combine<quietest>(l, r, out, n); break;
    case BinaryOperator::Atan2: combine<angle>(l, r, out, n); break;
    default: break;  // an unknown operator leaves the output as it was
    }
}

// NaN passes through unclamped.
Sample clamped(Sample x) { return x > 1 ? Sample(1) : (x < -1 ? Sample(-1) : x); }

std::int32_t integerValue(Parameter* p) {
    std::int32_t v = 0;
    if (p)
        p->getValue(v);
    return v;
}

bool boolValue(Parameter* p) {
    bool v = false;
    if (p)
        p->getValue(v);
    return v;
}

} // namespace

BinaryOperator::BinaryOperator(int discreteFlag) : discrete(kHasDiscrete && discreteFlag != 0 ? 1 : 0) {
    typeName = "Binary Operator";
    if (discrete) {
        setTypeId("com.kestro.discrete.BinaryOperator");
#if VORBEL_HAS_DISCRETE
        discreteInCount = 2;
        discreteOutCount = 1;
#endif
    } else {
        setTypeId("com.kestro.BinaryOperator");
        sampleInCount = 2;
        sampleOutCount = 1;
        capabilities |= CapSampleMode;
    }

    auto op = std::make_unique<Parameter>(this, 0, "Operator", GuiChoice, true, 0.0, 0.0, 10.0, 1.0, std::string(), 0,
                                          CurveLinear, std::string());
    op->addChoices(ChoiceList(std::begin(kChoices), std::end(kChoices)));
    addParameter(std::move(op));
    if (!discrete)
        addParameter(std::make_unique<Parameter>(this, 1, "Clip out of [-1;1]", false, GuiCheckbox, true, CurveLinear));
}

BinaryOperator::~BinaryOperator() = default;

void BinaryOperator::process() {
    if (discrete)
        processDiscrete();
    else
        processAudio();
}

void BinaryOperator::processAudio() {
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    Sample* out = sampleOut[0];
    combineBlock(operatorIndex.load(std::memory_order_relaxed), sampleIn[0], sampleIn[1], out, n);
    if (clip.load(std::memory_order_relaxed))
        for (std::size_t i = 0; i < n; ++i)
            out[i] = clamped(out[i]);
}

void BinaryOperator::processDiscrete() {
#if VORBEL_HAS_DISCRETE
    mergeDiscreteInputs();
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    const DiscreteEvent& left = latestDiscreteIn[0];
    const DiscreteEvent& right = latestDiscreteIn[1];
    for (const DiscreteInputStep& step : discreteSteps) {
        for (std::uint32_t k = 0; k < 2; ++k)
            if (step.eventIndex[k] >= 0)
                latestDiscreteIn[k] = discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])];
        if (left.kind == DiscreteEvent::kNoValue || right.kind == DiscreteEvent::kNoValue || !validOperator(op))
            continue;
        // Where the audio rule substitutes a value, the discrete rule stays silent.
        if (op == Divide && (right.value == 0.0 || std::isnan(right.value)))
            continue;
        if (op == Atan2 && (left.value == 0.0 || right.value == 0.0))
            continue;
        DiscreteEvent result;
        result.offset = static_cast<std::uint32_t>(step.offset);
        result.value = kOperators[op](left.value, right.value);
        discreteOut[0].push_back(result);
    }
#endif
}

void BinaryOperator::processSample() {
    if (discrete)
        return;  // no one-sample form: the discrete variant has no sample ports
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    if (validOperator(op))
        sampleOutValues[0] = static_cast<Sample>(
            kOperators[op](static_cast<double>(sampleInValues[0]), static_cast<double>(sampleInValues[1])));
    if (clip.load(std::memory_order_relaxed))
        sampleOutValues[0] = clamped(sampleOutValues[0]);
}

void BinaryOperator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        operatorIndex.store(integerValue(getParameter(0)), std::memory_order_relaxed);
        if (!discrete)
            clip.store(boolValue(getParameter(1)), std::memory_order_relaxed);
    } else if (id == 0) {
        const std::int32_t op = integerValue(getParameter(0));
        operatorIndex.store(op, std::memory_order_relaxed);
        setName(validOperator(op) ? std::string(kRenameLabels[op]) : getName());
    } else if (id == 1 && !discrete) {
        clip.store(boolValue(getParameter(1)), std::memory_order_relaxed);
    }
}

} // namespace kestro
