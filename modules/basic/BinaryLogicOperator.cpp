// Each operator is a predicate of two doubles; the block loop is
// instantiated per predicate so that it stays a plain element-wise pass
// (compare, then select 1.0 or 0.0) the compiler can vectorise.

#include "modules/basic/BinaryLogicOperator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kestro {

namespace {

bool less(double l, double r) { return l < r; }
bool lessOrEqual(double l, double r) { return l <= r; }
bool greater(double l, double r) { return l > r; }
bool greaterOrEqual(double l, double r) { return l >= r; }
bool equal(double l, double r) { return l == r; }
bool different(double l, double r) { return l != r; }
bool both(double l, double r) { return l != 0.0 && r != 0.0; }
bool either(double l, double r) { return l != 0.0 || r != 0.0; }
bool exclusive(double l, double r) { return (l != 0.0 || r != 0.0) && l != r; }
bool notBoth(double l, double r) { return l == 0.0 || r == 0.0; }
bool neither(double l, double r) { return l == 0.0 && r == 0.0; }

using Predicate = bool (*)(double, double);

constexpr Predicate kPredicates[BinaryLogicOperator::OperatorCount] = {
    less, lessOrEqual, greater, greaterOrEqual, equal, different, both, either, exclusive, notBoth, neither, equal,
};

const char* const kChoices[BinaryLogicOperator::OperatorCount] = {
    "Less than", "Less than or equal", "Greater than", "Greater than or equal", "Equal", "Different",
    "And",       "Or",                 "XOR",          "NAND",                  "NOR",   "XNOR",
};

const char* const kRenameLabels[BinaryLogicOperator::OperatorCount] = {
    "<", "<=", ">", ">=", "==", "!=", "And", "Or", "XOR", "NAND", "NOR", "XNOR",
};

bool validOperator(std::int32_t op) { return op >= 0 && op < BinaryLogicOperator::OperatorCount; }

template <Predicate P>
void compare(const Sample* l, const Sample* r, Sample* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = P(static_cast<double>(l[i]), static_cast<double>(r[i])) ? Sample(1) : Sample(0);
}

void compareBlock(std::int32_t op, const Sample* l, const Sample* r, Sample* out, std::size_t n) {
    switch (op) {
    case BinaryLogicOperator::Less: compare<less>(l, r, out, n); break;
    case BinaryLogicOperator::LessOrEqual: compare<lessOrEqual>(l, r, out, n); break;
    case BinaryLogicOperator::Greater: compare<greater>(l, r, out, n); break;
    case BinaryLogicOperator::GreaterOrEqual: compare<greaterOrEqual>(l, r, out, n); break;
    case BinaryLogicOperator::Equal: compare<equal>(l, r, out, n); break;
    case BinaryLogicOperator::Different: compare<different>(l, r, out, n); break;
    case BinaryLogicOperator::And: compare<both>(l, r, out, n); break;
    case BinaryLogicOperator::Or: compare<either>(l, r, out, n); break;
    case BinaryLogicOperator::Xor: compare<exclusive>(l, r, out, n); break;
    case BinaryLogicOperator::Nand: compare<notBoth>(l, r, out, n); break;
    case BinaryLogicOperator::Nor: compare<neither>(l, r, out, n); break;
    case BinaryLogicOperator::Xnor: compare<equal>(l, r, out, n); break;
    default: break;  // an unknown operator leaves the output as it was
    }
}

std::int32_t integerValue(Parameter* p) {
    std::int32_t v = 0;
    if (p)
        p->getValue(v);
    return v;
}

} // namespace

BinaryLogicOperator::BinaryLogicOperator(int discreteFlag) : discrete(kHasDiscrete && discreteFlag != 0 ? 1 : 0) {
    typeName = "Binary Logic Operator";
    if (discrete) {
        setTypeId("com.kestro.discrete.BinaryLogicOperator");
#if VORBEL_HAS_DISCRETE
        discreteInCount = 2;
        discreteOutCount = 1;
#endif
    } else {
        setTypeId("com.kestro.BinaryLogicOperator");
        sampleInCount = 2;
        sampleOutCount = 1;
        capabilities |= CapSampleMode;
    }

    auto op = std::make_unique<Parameter>(this, 0, "Operator", GuiChoice, true, 0.0, 0.0, 11.0, 1.0, std::string(), 0,
                                          CurveLinear, std::string());
    op->addChoices(ChoiceList(std::begin(kChoices), std::end(kChoices)));
    addParameter(std::move(op));
}

BinaryLogicOperator::~BinaryLogicOperator() = default;

void BinaryLogicOperator::updateChannelNames() {
    if (inputs.size() >= 2) {
        inputs[0].name = "Left-Side Argument Input";
        inputs[1].name = "Right-Side Argument Input";
    }
    if (!outputs.empty())
        outputs[0].name = "Result Output";
}

void BinaryLogicOperator::process() {
    if (discrete)
        processDiscrete();
    else
        processAudio();
}

void BinaryLogicOperator::processAudio() {
    compareBlock(operatorIndex.load(std::memory_order_relaxed), sampleIn[0], sampleIn[1], sampleOut[0],
                 static_cast<std::size_t>(dspInfo->bufferSize));
}

void BinaryLogicOperator::processDiscrete() {
#if VORBEL_HAS_DISCRETE
    mergeDiscreteInputs();
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    const DiscreteEvent& left = latestDiscreteIn[0];
    const DiscreteEvent& right = latestDiscreteIn[1];
    for (const DiscreteInputStep& step : discreteSteps) {
        for (std::uint32_t k = 0; k < 2; ++k)
            if (step.eventIndex[k] >= 0)
                latestDiscreteIn[k] = discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])];
        if (left.kind == DiscreteEvent::kNoValue || right.kind == DiscreteEvent::kNoValue)
            continue;
        // Every instant answers, also when the result did not change.
        DiscreteEvent result;
        result.offset = static_cast<std::uint32_t>(step.offset);
        result.value = validOperator(op) && kPredicates[op](left.value, right.value) ? 1.0 : 0.0;
        discreteOut[0].push_back(result);
    }
#endif
}

void BinaryLogicOperator::processSample() {
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    // The discrete variant has no sample ports.
    if (discrete || !validOperator(op))
        return;
    sampleOutValues[0] =
        kPredicates[op](static_cast<double>(sampleInValues[0]), static_cast<double>(sampleInValues[1])) ? 1 : 0;
}

void BinaryLogicOperator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != 0 && id != ParamAllChanged)
        return;
    const std::int32_t op = integerValue(getParameter(0));
    operatorIndex.store(op, std::memory_order_relaxed);
    if (id == 0)
        setName(validOperator(op) ? std::string(kRenameLabels[op]) : getName());
}

} // namespace kestro
