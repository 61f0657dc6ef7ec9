// Each operation is a plain function of a double. The block form runs one
// loop per operation, instantiated from a template so each is a simple
// element-wise pass; the one-sample and discrete forms call the function
// from a table of their own, which differs from the block table only in
// CEIL and ROUND.

#include "modules/maths/UnaryOperator.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/maths/IntegerConversion.h"
#include "modules/maths/OperationChoice.h"
#include "modules/maths/ValueEvents.h"

#include <cmath>
#include <cstddef>

namespace kestro {

namespace {
namespace unaryop {

using Function = double (*)(double);

double inversion(double x) { return -x; }
// NaN fails both comparisons and gives 0 as well. The cutoff keeps the result's magnitude below
// about 2e9 instead of letting it run to infinity near zero.
double reciprocal(double x) { return (x < -5e-10 || x > 5e-10) ? 1.0 / x : 0.0; }
double absolute(double x) { return std::fabs(x); }
// The floor has to come before the conversion, which drops the fraction toward zero: -2.5 becomes
// -3 here, where the conversion alone would give -2.
double floorOf(double x) { return static_cast<double>(saturatedInt64(std::floor(x))); }
double ceilOf(double x) { return std::ceil(x); }
// Narrowing to float comes first and can lose a small fraction: 1.00000001 becomes 1.0f and gives
// 1, while ceilOf gives 2.
double ceilSingle(double x) { return static_cast<double>(std::ceil(static_cast<float>(x))); }
double square(double x) { return x * x; }
double cube(double x) { return (x * x) * x; }
// NaN is not below 0, so it goes through sqrt and stays NaN.
double squareRoot(double x) { return x < 0.0 ? 0.0 : std::sqrt(x); }
double exponential(double x) { return std::exp(x); }
// Has no guard: 0 gives minus infinity and a negative value NaN, as log10Of does too. With the
// clip on, both come out as -1.
double naturalLog(double x) { return std::log(x); }
double log10Of(double x) { return std::log10(x); }
double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double tangent(double x) { return std::tan(x); }
// Arguments outside [-1, 1] give NaN, here and in arcCosine.
double arcSine(double x) { return std::asin(x); }
double arcCosine(double x) { return std::acos(x); }
double arcTangent(double x) { return std::atan(x); }
double hyperbolicSine(double x) { return std::sinh(x); }
double hyperbolicCosine(double x) { return std::cosh(x); }
double hyperbolicTangent(double x) { return std::tanh(x); }
// abs(x) truncated is 0 exactly when abs(x) < 1; NaN compares false.
double logicalNot(double x) { return std::fabs(x) < 1.0 ? 1.0 : 0.0; }
// Nearest, halves to even (the default rounding mode), as the block
// conversion of the processor rounds.
double roundToEven(double x) { return static_cast<double>(saturatedInt32(std::nearbyint(x))); }
double roundHalfUp(double x) { return static_cast<double>(saturatedInt64(std::floor(x + 0.5))); }
// Drops the fraction toward zero: -2.7 gives -2, and 3e9 stops at 2147483647.
double truncated(double x) { return static_cast<double>(saturatedInt32(x)); }

// The fraction goes to `scale` steps, halves up; the steps are multiplied
// back by `step`, not divided by `scale`.
template <int Scale>
double precision(double x, double step) {
    // Written as a negation so that NaN, which fails both comparisons, takes this branch too. The
    // bounds are open and one beyond the 32-bit limits because a value such as 2147483647.5 still
    // truncates to a whole part that fits.
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return truncated(x);
    const std::int32_t whole = saturatedInt32(x);
    // With Scale 10, 1.26 splits into 1 and 0.26; 2.6 + 0.5 floors to 3 steps, so the result is
    // about 1.3. For -1.26 the whole part is -1 and the fraction -0.26; -2.6 + 0.5 floors to -3,
    // giving about -1.3.
    const std::int32_t steps = saturatedInt32(std::floor((x - whole) * Scale + 0.5));
    return steps * step + whole;
}
double precision1(double x) { return precision<10>(x, 0.1); }
double precision2(double x) { return precision<100>(x, 0.01); }
double precision3(double x) { return precision<1000>(x, 0.001); }

// The entries must stand in the order of the Operation enumeration, since the stored operation is
// the index into the tables. The two macro parameters fill the CEIL and ROUND positions.
#define VORBEL_UNARY_FUNCTIONS(CEIL, ROUND)                                                                      \
    {inversion,  reciprocal, absolute,   floorOf,    CEIL,       square,         cube,                           \
     squareRoot, exponential, naturalLog, log10Of,   sine,       cosine,         tangent,                        \
     arcSine,    arcCosine,  arcTangent, hyperbolicSine, hyperbolicCosine, hyperbolicTangent, logicalNot,       \
     ROUND,      truncated,  precision1, precision2, precision3}

// One-sample processing takes the single-precision CEIL; the event table below takes the double
// one. Both round halves up.
constexpr Function kSampleFunctions[UnaryOperator::OperationCount] = VORBEL_UNARY_FUNCTIONS(ceilSingle, roundHalfUp);
constexpr Function kDiscreteFunctions[UnaryOperator::OperationCount] = VORBEL_UNARY_FUNCTIONS(ceilOf, roundHalfUp);

template <Function F>
void apply(const Sample* in, Sample* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(F(static_cast<double>(in[i])));
}

using BlockFunction = void (*)(const Sample*, Sample*, std::size_t);

// Must keep the order of the Operation enumeration, like the macro's list. It is written out
// because its entries are loops instantiated from apply, and this is where ROUND becomes
// roundToEven.
constexpr BlockFunction kBlockFunctions[UnaryOperator::OperationCount] = {
    apply<inversion>,      apply<reciprocal>,       apply<absolute>,          apply<floorOf>,     apply<ceilOf>,
    apply<square>,         apply<cube>,             apply<squareRoot>,        apply<exponential>, apply<naturalLog>,
    apply<log10Of>,        apply<sine>,             apply<cosine>,            apply<tangent>,     apply<arcSine>,
    apply<arcCosine>,      apply<arcTangent>,       apply<hyperbolicSine>,    apply<hyperbolicCosine>,
    apply<hyperbolicTangent>, apply<logicalNot>,    apply<roundToEven>,       apply<truncated>,   apply<precision1>,
    apply<precision2>,     apply<precision3>,
};
#undef VORBEL_UNARY_FUNCTIONS

// A string's position is the index the parameter reports, so the order must match the enumeration.
// A forgotten entry would still compile and leave a null pointer at the end.
constexpr const char* kChoices[UnaryOperator::OperationCount] = {
    "INVERSION", "RECIPROCAL", "ABS",  "FLOOR", "CEIL", "SQUARE", "CUBE",        "SQRT",  "EXP",
    "LOG",       "LOG10",      "SIN",  "COS",   "TAN",  "ASIN",   "ACOS",        "ATAN",  "SINH",
    "COSH",      "TANH",       "LOGICAL NOT", "ROUND", "TRUNCATE", "1 digit float precision",
    "2 digit float precision", "3 digit float precision",
};

// Same order as kChoices. These are literals, so the pointer handed to the rename stays valid for
// the whole run.
constexpr const char* kShortNames[UnaryOperator::OperationCount] = {
    "Inv",  "Reciprocal", "Abs",  "Floor", "Ceil", "Square", "Cube", "Sqrt", "Exp",
    "Log",  "Log 10",     "Sin",  "Cos",   "Tan",  "Asin",   "Acos", "Atan", "Sinh",
    "Cosh", "Tanh",       "Logical Not", "Round", "Truncate", "Precision 1", "Precision 2", "Precision 3",
};

// NaN becomes -1.
Sample clipped(Sample y) { return y > 1 ? Sample(1) : (y >= -1 ? y : Sample(-1)); }

} // namespace unaryop
} // namespace

UnaryOperator::UnaryOperator(int discreteFlag)
    : TwinModule({.typeId = "com.kestro.UnaryOperator", .typeName = "Unary Operator",
                  .ports = {.sampleIn = 1, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .discreteTypeId = "com.kestro.discrete.UnaryOperator", .discreteSampleMode = true},
                 discreteFlag != 0) {
    declare(OperatorId, ChoiceDecl{.name = "Operator", .choices = unaryop::kChoices});
    // The discrete variant never declares ClipId, which is why parameterChanged tests isDiscrete
    // before it reads that parameter.
    if (!isDiscrete())
        declare(ClipId, FlagDecl{.name = "Clip out of [-1;1]"});
}

void UnaryOperator::processAudio() {
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    Sample* out = sampleOut[ValueOut];
    // The index needs no range check: it starts as Inversion and is changed only through
    // takeOperation, which ignores values outside the list. It is loaded once, so a change during
    // the block takes effect at the next one.
    unaryop::kBlockFunctions[operation.load(std::memory_order_relaxed)](sampleIn[ValueIn], out, n);
    // Clipping is a second pass over the finished output, so the operation loops need no clipping
    // form of their own.
    if (clipOutput.load(std::memory_order_relaxed))
        for (std::size_t i = 0; i < n; ++i)
            out[i] = unaryop::clipped(out[i]);
}

void UnaryOperator::processAudioSample() {
    const double x = sampleInValues[ValueIn];
    // The result is narrowed to Sample before the clip, in the same order as in the block form.
    Sample y = static_cast<Sample>(unaryop::kSampleFunctions[operation.load(std::memory_order_relaxed)](x));
    if (clipOutput.load(std::memory_order_relaxed))
        y = unaryop::clipped(y);
    sampleOutValues[ValueOut] = y;
}

#if VORBEL_HAS_DISCRETE
void UnaryOperator::processDiscrete() {
    // The operation is loaded once for the call, so all events handled by it go through the same
    // function.
    mapValueEvents(discreteIn[ValueIn], discreteOut[ValueOut],
                   unaryop::kDiscreteFunctions[operation.load(std::memory_order_relaxed)]);
}

void UnaryOperator::processDiscreteSample() {
    // Hands processDiscrete over as the work to run, so the choice of function stays in one place
    // for both event forms.
    mapOneSample(discreteIn[ValueIn], discreteOut[ValueOut], [this] { processDiscrete(); });
}
#endif

void UnaryOperator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    takeOperation(*this, id, OperatorId, OperationCount, operation,
                  [](std::int32_t op) { return unaryop::kShortNames[op]; });
    // The report of all parameters counts as well, so the flag picks up its value at
    // initialisation and not just when the user changes it.
    if (!isDiscrete() && (id == ClipId || id == ParamAllChanged))
        clipOutput.store(value<bool>(ClipId), std::memory_order_relaxed);
}

} // namespace kestro
