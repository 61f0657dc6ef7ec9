// Each operator is a predicate of two doubles; the block loop is
// instantiated per predicate so that it stays a plain element-wise pass
// (compare, then select 1.0 or 0.0) the compiler can vectorise.

#include "modules/basic/BinaryLogicOperator.h"

#include "engine/dsp/DSPInfo.h"

#include <cstddef>
#include <string>

namespace kestro {

namespace {
namespace logicop {

using namespace logic_operators;

using Predicate = bool (*)(double, double);

// The position is the operator number and must match kBlocks, or block and one-sample mode would
// answer differently for the same setting. The last entry repeats equal, so numbers 4 and 11 give
// the same result.
constexpr Predicate kPredicates[BinaryLogicOperator::OperatorCount] = {
    less, lessOrEqual, greater, greaterOrEqual, equal, different, both, either, exclusive, notBoth, neither, equal,
};

// The stored number is not clamped, so each table lookup below depends on this test coming first.
bool validOperator(std::int32_t op) { return op >= 0 && op < BinaryLogicOperator::OperatorCount; }

// Both sides are widened to double before the predicate, as in processAudioSample, so the two
// modes compare the same values.
template <Predicate P>
void compare(const Sample* l, const Sample* r, Sample* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = P(static_cast<double>(l[i]), static_cast<double>(r[i])) ? Sample(1) : Sample(0);
}

using BlockFunction = void (*)(const Sample*, const Sample*, Sample*, std::size_t);

// One compiled loop per operator: the choice costs a single indirect call per block instead of one
// per sample.
constexpr BlockFunction kBlocks[BinaryLogicOperator::OperatorCount] = {
    compare<less>,  compare<lessOrEqual>, compare<greater>, compare<greaterOrEqual>,
    compare<equal>, compare<different>,   compare<both>,    compare<either>,
    compare<exclusive>, compare<notBoth>, compare<neither>, compare<equal>,
};

constexpr const char* kInputNames[] = {"Left-Side Argument Input", "Right-Side Argument Input"};
constexpr const char* kOutputNames[] = {"Result Output"};

} // namespace logicop
} // namespace

// Any nonzero flag counts as true for TwinModule.
BinaryLogicOperator::BinaryLogicOperator(int discreteFlag)
    : TwinModule({.typeId = "com.kestro.BinaryLogicOperator", .typeName = "Binary Logic Operator",
                  .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .inputNames = logicop::kInputNames, .outputNames = logicop::kOutputNames,
                  .discreteTypeId = "com.kestro.discrete.BinaryLogicOperator"},
                 discreteFlag != 0) {
    declare(OperatorId, ChoiceDecl{.name = "Operator", .choices = logicop::kChoices});
}

// The operator is loaded once, so a change made while a block runs takes effect in the next block.
void BinaryLogicOperator::processAudio() {
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    // An unknown operator leaves the output as it was.
    if (logicop::validOperator(op))
        logicop::kBlocks[op](sampleIn[LeftIn], sampleIn[RightIn], sampleOut[ResultOut],
                             static_cast<std::size_t>(dspInfo->bufferSize));
}

void BinaryLogicOperator::processAudioSample() {
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    // Returning here leaves the output value unwritten, in line with what block mode does.
    if (!logicop::validOperator(op))
        return;
    const double left = sampleInValues[LeftIn];
    const double right = sampleInValues[RightIn];
    sampleOutValues[ResultOut] = logicop::kPredicates[op](left, right) ? 1 : 0;
}

#if VORBEL_HAS_DISCRETE
// An unknown operator answers 0 here, whereas the audio paths leave their output alone. The
// validity test stands first in the condition so that its short circuit keeps the table lookup in
// range. One operator holds for all instants of the call.
void BinaryLogicOperator::processDiscrete() {
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    forEachInputMoment([&](std::uint32_t offset, const DiscreteEvent* latest) {
        // Every instant answers, also when the result did not change.
        const bool result =
            logicop::validOperator(op) && logicop::kPredicates[op](latest[LeftIn].value, latest[RightIn].value);
        emitValue(ResultOut, offset, result ? 1.0 : 0.0);
    });
}
#endif

// The number is stored even when it is unknown, because the processing methods check it themselves
// at each use.
void BinaryLogicOperator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != OperatorId && id != ParamAllChanged)
        return;
    const std::int32_t op = value<std::int32_t>(OperatorId);
    operatorIndex.store(op, std::memory_order_relaxed);
    // The module's name follows the operator only when that parameter itself changes;
    // ParamAllChanged leaves the name as it is. An unknown operator sets the name the module
    // already has.
    if (id == OperatorId)
        setName(logicop::validOperator(op) ? std::string(logicop::kNames[op]) : getName());
}

} // namespace kestro
