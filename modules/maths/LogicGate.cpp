// Each operator is a predicate of two doubles; the block loop is
// instantiated per predicate so that it stays a plain element-wise pass
// (compare, then select the true or the false sample) the compiler can
// vectorise.

#include "modules/maths/LogicGate.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/maths/OperationChoice.h"

#include <cstddef>

namespace kestro {

namespace {
namespace logicgate {

using namespace logic_operators;

bool notExclusive(double l, double r) { return !exclusive(l, r); }

using Predicate = bool (*)(double, double);

constexpr Predicate kPredicates[LogicGate::OperatorCount] = {
    less, lessOrEqual, greater, greaterOrEqual, equal, different, both, either, exclusive, notBoth, neither, notExclusive,
};

template <Predicate P>
void select(const Sample* l, const Sample* r, const Sample* t, const Sample* f, Sample* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = P(static_cast<double>(l[i]), static_cast<double>(r[i])) ? t[i] : f[i];
}

using BlockFunction = void (*)(const Sample*, const Sample*, const Sample*, const Sample*, Sample*, std::size_t);

constexpr BlockFunction kBlocks[LogicGate::OperatorCount] = {
    select<less>,  select<lessOrEqual>, select<greater>, select<greaterOrEqual>,
    select<equal>, select<different>,   select<both>,    select<either>,
    select<exclusive>, select<notBoth>, select<neither>, select<notExclusive>,
};

constexpr const char* kInputNames[] = {"Left-Side Argument Input", "Right-Side Argument Input",
                                       "Value for True Input", "Value for False Input"};
constexpr const char* kOutputNames[] = {"Result Output"};

} // namespace logicgate
} // namespace

LogicGate::LogicGate()
    : KitModule({.typeId = "com.kestro.LogicGate", .typeName = "Logic Gate",
                  .ports = {.sampleIn = 4, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .inputNames = logicgate::kInputNames, .outputNames = logicgate::kOutputNames}) {
    declare(OperatorId, ChoiceDecl{.name = "Operator", .choices = logicgate::kChoices});
}

void LogicGate::process() {
    const std::int32_t n = dspInfo->bufferSize;
    if (n < 1)
        return;
    // Read once: the whole block runs one operator.
    logicgate::kBlocks[logicOperator.load(std::memory_order_relaxed)](
        sampleIn[LeftIn], sampleIn[RightIn], sampleIn[TrueIn], sampleIn[FalseIn], sampleOut[ResultOut],
        static_cast<std::size_t>(n));
}

void LogicGate::processSample() {
    const bool condition = logicgate::kPredicates[logicOperator.load(std::memory_order_relaxed)](
        sampleInValues[LeftIn], sampleInValues[RightIn]);
    sampleOutValues[ResultOut] = condition ? sampleInValues[TrueIn] : sampleInValues[FalseIn];
}

void LogicGate::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // An index the list lacks would leave the output repeating its last
    // block; the operator in use stays instead.
    takeOperation(*this, id, OperatorId, OperatorCount, logicOperator,
                  [](std::int32_t op) { return logicgate::kNames[op]; });
}

} // namespace kestro
