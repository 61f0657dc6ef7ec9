/*
 * Compares two argument planes bin by bin and sends out the frequency and magnitude of either the
 * true or the false inputs. The two gate classes differ in which plane carries the arguments, and
 * that choice sets the port counts, the input names and the port mapping in planes(). The operator
 * reaches process() through an atomic that parameterChanged() stores.
 */
#include "modules/spectral/SpectralLogicGate.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/spectral/ChoiceIndex.h"

namespace kestro {

namespace {
namespace spectral_logic {

// Indexed by the Operators enum: the position chosen here is the number test() and process()
// switch on, so both orders must change together.
constexpr const char* kOperators[] = {"Less than", "Less than or equal", "Greater than", "Greater than or equal",
                                      "Equal", "Different", "And", "Or", "XOR", "NAND", "NOR", "XNOR"};

constexpr const char* kLeft = "Left-Side Argument Input";
constexpr const char* kRight = "Right-Side Argument Input";
constexpr const char* kTrue = "Value for True Input";
constexpr const char* kFalse = "Value for False Input";
// Inputs in creation order: frequency ports before magnitude ports.
constexpr const char* kFrequencyArgumentNames[] = {kLeft, kRight, kTrue, kFalse, kTrue, kFalse};
// The first two entries name the frequency ports, the last four the magnitude ports.
constexpr const char* kMagnitudeArgumentNames[] = {kTrue, kFalse, kLeft, kRight, kTrue, kFalse};
constexpr const char* kOutputNames[] = {"Result Output", "Result Output"};

// The plane that carries the arguments has four inputs (left, right, true, false), the other just
// its true and false values.
PortCounts gatePorts(SpectralPlane arguments) {
    const bool frequency = arguments == SpectralPlane::Frequency;
    return {.magnitudeIn = frequency ? 2u : 4u, .magnitudeOut = 1, .frequencyIn = frequency ? 4u : 2u,
            .frequencyOut = 1};
}

// The per-bin choice, one loop per operator.
template <class Test>
void select(const float* left, const float* right, const float* trueF, const float* falseF, const float* trueM,
            const float* falseM, float* outF, float* outM, std::uint32_t bins, Test test) {
    for (std::uint32_t j = 0; j < bins; ++j) {
        // One result picks both halves, so a frequency is never paired with the other input's
        // magnitude.
        const bool t = test(left[j], right[j]);
        outF[j] = t ? trueF[j] : falseF[j];
        outM[j] = t ? trueM[j] : falseM[j];
    }
}

} // namespace spectral_logic
} // namespace

SpectralLogicGate::SpectralLogicGate(SpectralPlane arguments, const char* typeId, const char* typeName,
                                     std::span<const char* const> inputNames)
    : KitModule({.typeId = typeId, .typeName = typeName, .ports = spectral_logic::gatePorts(arguments),
                 .inputNames = inputNames, .outputNames = spectral_logic::kOutputNames}),
      arguments_(arguments) {
    declare(OperatorId, ChoiceDecl{.name = "Operator", .choices = spectral_logic::kOperators});
}

FrequencyLogicGate::FrequencyLogicGate()
    : SpectralLogicGate(SpectralPlane::Frequency, "com.kestro.FrequencyLogicGate", "Frequency Logic Gate",
                        spectral_logic::kFrequencyArgumentNames) {}

MagnitudeLogicGate::MagnitudeLogicGate()
    : SpectralLogicGate(SpectralPlane::Magnitude, "com.kestro.MagnitudeLogicGate", "Magnitude Logic Gate",
                        spectral_logic::kMagnitudeArgumentNames) {}

void SpectralLogicGate::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == OperatorId || id == ParamAllChanged)
        operator_.store(choiceIndex(value<double>(OperatorId, 0.0), OperatorCount), std::memory_order_relaxed);
}

// NaN makes the four ordered comparisons and Equal false, Different true, and counts as non-zero
// in And and Or. An index outside the list gives false, which selects the false inputs.
bool SpectralLogicGate::test(std::int32_t op, float l, float r) {
    switch (op) {
    case LessThan: return l < r;
    case LessOrEqual: return l <= r;
    case GreaterThan: return l > r;
    case GreaterOrEqual: return l >= r;
    case Equal: return l == r;
    case Different: return l != r;
    case And: return l != 0.0f && r != 0.0f;
    case Or: return l != 0.0f || r != 0.0f;
    case Xor: return (l != 0.0f || r != 0.0f) && l != r;
    case Nand: return l == 0.0f || r == 0.0f;
    case Nor: return l == 0.0f && r == 0.0f;
    // Xor's expression negated; a change to one belongs in the other.
    case Xnor: return !((l != 0.0f || r != 0.0f) && l != r);
    default: return false;
    }
}

// Filled by position, in the order of the struct's fields. The argument plane's ports 0 and 1 are
// the operands, so its true and false values sit at 2 and 3, the other plane's at 0 and 1.
SpectralLogicGate::Planes SpectralLogicGate::planes(std::int32_t i) const {
    if (arguments_ == SpectralPlane::Frequency)
        return {frequencyIn[0][i], frequencyIn[1][i], frequencyIn[2][i], frequencyIn[3][i], magnitudeIn[0][i],
                magnitudeIn[1][i]};
    return {magnitudeIn[0][i], magnitudeIn[1][i], frequencyIn[0][i], frequencyIn[1][i], magnitudeIn[2][i],
            magnitudeIn[3][i]};
}

void SpectralLogicGate::process() {
    // Read once, so one operator holds for the whole block.
    const std::int32_t op = operator_.load(std::memory_order_relaxed);
    const std::uint32_t bins = dspInfo->numBins;
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i) {
        const Planes p = planes(i);
        float* outF = frequencyOut[0][i];
        float* outM = magnitudeOut[0][i];
        auto run = [&](auto t) {
            spectral_logic::select(p.left, p.right, p.trueFrequency, p.falseFrequency, p.trueMagnitude,
                                   p.falseMagnitude, outF, outM, bins, t);
        };
        // Each comparison gets its own instance of select, which keeps this switch out of the bin
        // loop. The lambdas repeat test()'s expressions and must agree with them; the boolean
        // operators go through test() for each bin.
        switch (op) {
        case LessThan: run([](float l, float r) { return l < r; }); break;
        case LessOrEqual: run([](float l, float r) { return l <= r; }); break;
        case GreaterThan: run([](float l, float r) { return l > r; }); break;
        case GreaterOrEqual: run([](float l, float r) { return l >= r; }); break;
        case Equal: run([](float l, float r) { return l == r; }); break;
        case Different: run([](float l, float r) { return l != r; }); break;
        default: run([op](float l, float r) { return test(op, l, r); }); break;
        }
    }
}

} // namespace kestro
