#include "modules/basic/Accum.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <cmath>
#include <memory>

namespace kestro {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Divisors this close to zero are skipped.
constexpr double kSmallestDivisor = 5e-10;

// A value a few ranges away wraps by repeated steps, as it always did; one
// further away by a remainder, which may differ in the last bits.
constexpr int kWrapSteps = 16;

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

} // namespace

Accum::Accum() {
    typeId = "com.kestro.Accum";
    typeName = "Accum";
    sampleInCount = 5;
    sampleOutCount = 2;
    capabilities |= CapSampleMode;

    auto type = std::make_unique<Parameter>(this, AccumulationTypeId, "Accumulation Type", GuiChoice, true, 0.0, 0.0,
                                            3.0, 1.0, std::string(), 0, CurveLinear);
    type->addChoices({"+=", "-=", "*=", "/="});
    addParameter(std::move(type));
    addParameter(std::make_unique<Parameter>(this, LoopValuesId, "Loop values between Low/High", false, GuiCheckbox,
                                             true, CurveLinear));
}

void Accum::updateChannelNames() {
    inputs[0].name = "Value to Accum";
    inputs[1].name = "Start Value";
    inputs[2].name = "Reset to start";
    inputs[3].name = "Inclusive Lower Bound";
    inputs[4].name = "Exclusive Higher Bound";
    outputs[0].name = "Accum Value";
    outputs[1].name = "Wrap Around";
}

void Accum::readAccumulationType() {
    std::int32_t type = Add;
    Parameter* p = getParameter(AccumulationTypeId);
    if (!p || !p->getValue(type))
        return;
    // The value is not range-checked; an unknown operation keeps the last.
    if (type >= Add && type <= Divide)
        accumType.store(type, relaxed);
}

void Accum::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged || id == AccumulationTypeId)
        readAccumulationType();
    if (id == ParamAllChanged || id == LoopValuesId) {
        bool loop = false;
        if (Parameter* p = getParameter(LoopValuesId))
            p->getValue(loop);
        loopValues.store(loop, relaxed);
    }
}

bool Accum::wrapIntoRange(double& value, double a, double b) {
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    if (lo <= value && value < hi)
        return false;
    if (std::isnan(lo) || std::isnan(hi))
        return false;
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
    for (int n = 0; n < kWrapSteps && v >= hi; ++n)
        v -= range;
    for (int n = 0; n < kWrapSteps && v < lo; ++n)
        v += range;
    if (!(lo <= v && v < hi)) {
        double m = std::fmod(value - lo, range);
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

template <Accum::Operation op, bool loop>
void Accum::processBlock(std::int32_t count) {
    const Sample* x = sampleIn[0];
    const Sample* start = sampleIn[1];
    const Sample* reset = sampleIn[2];
    const Sample* boundA = sampleIn[3];
    const Sample* boundB = sampleIn[4];
    Sample* out = sampleOut[0];
    Sample* wrapped = sampleOut[1];
    double value = accumValue;
    for (std::int32_t i = 0; i < count; ++i) {
        if (reset[i] == 1.0)
            value = start[i];
        apply<op>(value, x[i]);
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
    if (firstRun) {
        accumValue = sampleIn[1][0];
        firstRun = false;
    }
    const bool loop = loopValues.load(relaxed);
    switch (accumType.load(relaxed)) {
    case Subtract:
        loop ? processBlock<Subtract, true>(n) : processBlock<Subtract, false>(n);
        break;
    case Multiply:
        loop ? processBlock<Multiply, true>(n) : processBlock<Multiply, false>(n);
        break;
    case Divide:
        loop ? processBlock<Divide, true>(n) : processBlock<Divide, false>(n);
        break;
    default:
        loop ? processBlock<Add, true>(n) : processBlock<Add, false>(n);
        break;
    }
}

void Accum::processSample() {
    if (sampleInValues[2] == 1.0)
        accumValue = sampleInValues[1];
    const double x = sampleInValues[0];
    switch (accumType.load(relaxed)) {
    case Subtract: apply<Subtract>(accumValue, x); break;
    case Multiply: apply<Multiply>(accumValue, x); break;
    case Divide: apply<Divide>(accumValue, x); break;
    default: apply<Add>(accumValue, x); break;
    }
    bool wrap = false;
    if (loopValues.load(relaxed))
        wrap = wrapIntoRange(accumValue, sampleInValues[3], sampleInValues[4]);
    sampleOutValues[0] = static_cast<Sample>(accumValue);
    sampleOutValues[1] = wrap ? 1 : 0;
}

} // namespace kestro
