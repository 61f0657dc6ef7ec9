/*
 * Folds an input into a running value that block and one-sample mode share, so either can carry on
 * where the other stopped. Settings cross from the parameter side in two relaxed atomics; a block
 * loads them once at its start, one-sample mode on each sample. The order within a sample is
 * fixed: reset, operation, wrap, output. The wrap comes last so that the value put out already
 * lies inside the bounds.
 */
#include "modules/basic/Accum.h"

#include "engine/dsp/DSPInfo.h"

#include <cmath>

namespace kestro {

namespace {
namespace accum_module {

// Divisors this close to zero are skipped.
constexpr double kSmallestDivisor = 5e-10;

// A value a few ranges away wraps by repeated steps, as it always did; one
// further away by a remainder, which may differ in the last bits.
constexpr int kWrapSteps = 16;

// The operation is chosen at compile time, so the sample loop has no branch on it. A NaN divisor
// fails both comparisons and is skipped as well.
template <Accum::Operation op>
inline void apply(double& value, double x) {
    if constexpr (op == Accum::Add)
        value += x;
    else if constexpr (op == Accum::Subtract)
        value -= x;
    else if constexpr (op == Accum::Multiply)
        value *= x;
    else if (x < -kSmallestDivisor || x > kSmallestDivisor)
        value /= x;
}

constexpr const char* kChoices[] = {"+=", "-=", "*=", "/="};
constexpr const char* kInputNames[] = {"Value to Accum", "Start Value", "Reset to start", "Inclusive Lower Bound",
                                       "Exclusive Higher Bound"};
constexpr const char* kOutputNames[] = {"Accum Value", "Wrap Around"};

} // namespace accum_module
} // namespace

Accum::Accum()
    : KitModule({.typeId = "com.kestro.Accum", .typeName = "Accum",
                 .ports = {.sampleIn = 5, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                 .inputNames = accum_module::kInputNames, .outputNames = accum_module::kOutputNames}) {
    declare(AccumulationTypeId, ChoiceDecl{.name = "Accumulation Type", .choices = accum_module::kChoices});
    declare(LoopValuesId, FlagDecl{.name = "Loop values between Low/High"});
}

void Accum::readAccumulationType() {
    // The value is not range-checked; an unknown operation keeps the last.
    const std::int32_t type = value<std::int32_t>(AccumulationTypeId, -1);
    if (type >= Add && type <= Divide)
        accumType.store(type, std::memory_order_relaxed);
}

// ParamAllChanged passes both tests, so a single call can refresh both atomics.
void Accum::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged || id == AccumulationTypeId)
        readAccumulationType();
    if (id == ParamAllChanged || id == LoopValuesId)
        loopValues.store(value<bool>(LoopValuesId), std::memory_order_relaxed);
}

// Bounds 0 and 10 take 25 to 5 in two steps; 1000 is still 840 after sixteen, so the remainder
// places it at 0.
bool Accum::wrapIntoRange(double& value, double a, double b) {
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    if (lo <= value && value < hi)
        return false;
    if (std::isnan(lo) || std::isnan(hi))
        return false;
    // Kept apart because a range of 0 would reach fmod with a zero divisor and end up reported as
    // a wrap.
    if (lo == hi) {
        value = lo;
        return false;
    }
    const double range = hi - lo;
    if (!std::isfinite(value) || !std::isfinite(range)) {
        value = lo;
        return true;
    }
    double v = value;
    for (int n = 0; n < accum_module::kWrapSteps && v >= hi; ++n)
        v -= range;
    for (int n = 0; n < accum_module::kWrapSteps && v < lo; ++n)
        v += range;
    if (!(lo <= v && v < hi)) {
        double m = std::fmod(value - lo, range);
        // fmod keeps the sign of its first argument: with bounds 0 and 10, -203 leaves -3, and one
        // more range makes it 7.
        if (m < 0.0)
            m += range;
        v = lo + m;
        // Rounding may land on the excluded bound.
        if (!(v < hi))
            v = lo;
    }
    value = v;
    return true;
}

// Runs on a local copy of the running value and stores it back after the loop for the next call.
// The bounds are taken per sample, so they may move within a block; without loop they are not
// looked at and the wrap output stays 0.
template <Accum::Operation op, bool loop>
void Accum::processBlock(std::int32_t count) {
    const Sample* x = sampleIn[ValueIn];
    const Sample* start = sampleIn[StartIn];
    const Sample* reset = sampleIn[ResetIn];
    const Sample* boundA = sampleIn[LowerBoundIn];
    const Sample* boundB = sampleIn[HigherBoundIn];
    Sample* out = sampleOut[AccumOut];
    Sample* wrapped = sampleOut[WrapOut];
    double value = accumValue;
    for (std::int32_t i = 0; i < count; ++i) {
        // The reset sample still goes through the operation: with +=, a start of 5 and an input of
        // 2, it puts out 7.
        if (reset[i] == 1.0)
            value = start[i];
        accum_module::apply<op>(value, x[i]);
        bool wrap = false;
        if constexpr (loop)
            wrap = wrapIntoRange(value, boundA[i], boundB[i]);
        out[i] = static_cast<Sample>(value);
        wrapped[i] = wrap ? 1 : 0;
    }
    accumValue = value;
}

void Accum::process() {
    const std::int32_t n = dspInfo->bufferSize;
    // The start value arrives as a signal, so it can only be picked up once the first block is
    // there.
    if (firstRun) {
        accumValue = sampleIn[StartIn][0];
        firstRun = false;
    }
    const bool loop = loopValues.load(std::memory_order_relaxed);
    switch (accumType.load(std::memory_order_relaxed)) {
    case Subtract:
        loop ? processBlock<Subtract, true>(n) : processBlock<Subtract, false>(n);
        break;
    case Multiply:
        loop ? processBlock<Multiply, true>(n) : processBlock<Multiply, false>(n);
        break;
    case Divide:
        loop ? processBlock<Divide, true>(n) : processBlock<Divide, false>(n);
        break;
    // Add lands here; readAccumulationType stores nothing outside Add to Divide.
    default:
        loop ? processBlock<Add, true>(n) : processBlock<Add, false>(n);
        break;
    }
}

// Works straight on the member, so a new operation or loop setting acts from the next sample on.
void Accum::processSample() {
    if (sampleInValues[ResetIn] == 1.0)
        accumValue = sampleInValues[StartIn];
    const double x = sampleInValues[ValueIn];
    switch (accumType.load(std::memory_order_relaxed)) {
    case Subtract: accum_module::apply<Subtract>(accumValue, x); break;
    case Multiply: accum_module::apply<Multiply>(accumValue, x); break;
    case Divide: accum_module::apply<Divide>(accumValue, x); break;
    default: accum_module::apply<Add>(accumValue, x); break;
    }
    bool wrap = false;
    if (loopValues.load(std::memory_order_relaxed))
        wrap = wrapIntoRange(accumValue, sampleInValues[LowerBoundIn], sampleInValues[HigherBoundIn]);
    sampleOutValues[AccumOut] = static_cast<Sample>(accumValue);
    sampleOutValues[WrapOut] = wrap ? 1 : 0;
}

} // namespace kestro
