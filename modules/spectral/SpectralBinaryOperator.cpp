/*
 * Combines two input planes bin by bin with the operator chosen in a parameter. parameterChanged()
 * stores the choice in pending_, fftSyncTick() copies it to active_, and process() reads active_
 * once per block and runs the matching loop over the frames. Ticks are wanted only while the
 * module is registered with its context, so follow() takes it off before a DSP change and puts it
 * back afterwards.
 */
#include "modules/spectral/SpectralBinaryOperator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "modules/spectral/ChoiceIndex.h"

#include <string>

namespace kestro {

namespace {
namespace spectral_binop {

// Indexed by the Operators values, so both must keep the same order: 3 is Divide and "/".
constexpr const char* kSymbols[] = {"+", "-", "*", "/", "Min", "Max"};

template <class Op>
void combine(float*** in, float*** out, std::int32_t frames, std::uint32_t bins, Op op) {
    for (std::int32_t i = 0; i < frames; ++i) {
        const float* a = in[0][i];
        const float* b = in[1][i];
        float* o = out[0][i];
        for (std::uint32_t k = 0; k < bins; ++k)
            o[k] = op(a[k], b[k]);
    }
}

} // namespace spectral_binop
} // namespace

SpectralBinaryOperator::SpectralBinaryOperator(SpectralPlane plane, const char* typeId, const char* typeName)
    : KitModule({.typeId = typeId, .typeName = typeName, .ports = planePorts(plane, 2, 1)}), plane_(plane) {
    declare(OperatorId, ChoiceDecl{.name = "Operator", .choices = spectral_binop::kSymbols});
}

SpectralBinaryOperator::~SpectralBinaryOperator() { follow(false); }

// A repeated call does nothing, thanks to listening_. The flag changes only when there was a
// context to register with, so a call that came too early can be made again.
void SpectralBinaryOperator::follow(bool on) {
    if (on == listening_)
        return;
    VorbelContext* context = getContext();
    if (!context)
        return;
    if (on)
        context->addFFTSyncListener(this);
    else
        context->removeFFTSyncListener(this);
    listening_ = on;
}

void SpectralBinaryOperator::initDSP() {
    KitModule::initDSP();
    follow(true);
}

void SpectralBinaryOperator::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    follow(false);
}

void SpectralBinaryOperator::dspInfoChanged() {
    KitModule::dspInfoChanged();
    follow(true);
}

void SpectralBinaryOperator::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id != OperatorId && id != ParamAllChanged)
        return;
    const std::int32_t op = choiceIndex(value<double>(OperatorId, 0.0), OperatorCount);
    pending_.store(op, std::memory_order_relaxed);
    // When all parameters change at once the operator takes effect without waiting for a tick and
    // the name stays; a single change waits and renames.
    if (id == ParamAllChanged)
        active_.store(op, std::memory_order_relaxed);
    else
        setName(spectral_binop::kSymbols[op]);
}

void SpectralBinaryOperator::fftSyncTick(std::uint64_t) {
    active_.store(pending_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

float SpectralBinaryOperator::apply(std::int32_t op, float a, float b) {
    switch (op) {
    case Add: return a + b;
    case Subtract: return a - b;
    case Multiply: return a * b;
    case Divide: {
        // With a = 3, b = 1e-10 gives 1 while b = 1e-9 gives about 3e9. A NaN divisor fails both
        // comparisons, so the quotient is NaN.
        const double wide = b;
        return wide >= -5e-10 && wide <= 5e-10 ? 1.0f : a / b;
    }
    // x != x holds for NaN alone, so a = NaN, b = 3 gives 3 but a = 3, b = NaN gives NaN. This
    // needs IEEE comparisons, which a fast-math build may drop.
    case Min: return b < a || b != b || a != a ? b : a;
    case Max: return a < b || b != b || a != a ? b : a;
    default: return a;
    }
}

void SpectralBinaryOperator::process() {
    float*** in = plane_ == SpectralPlane::Frequency ? frequencyIn : magnitudeIn;
    float*** out = plane_ == SpectralPlane::Frequency ? frequencyOut : magnitudeOut;
    const std::int32_t frames = dspInfo->framesPerBuffer;
    const std::uint32_t bins = dspInfo->numBins;
    // One loop per operator, so each vectorises.
    switch (active_.load(std::memory_order_relaxed)) {
    case Add: spectral_binop::combine(in, out, frames, bins, [](float a, float b) { return a + b; }); break;
    case Subtract: spectral_binop::combine(in, out, frames, bins, [](float a, float b) { return a - b; }); break;
    case Multiply: spectral_binop::combine(in, out, frames, bins, [](float a, float b) { return a * b; }); break;
    case Divide: spectral_binop::combine(in, out, frames, bins, [](float a, float b) { return apply(Divide, a, b); }); break;
    case Min: spectral_binop::combine(in, out, frames, bins, [](float a, float b) { return apply(Min, a, b); }); break;
    case Max: spectral_binop::combine(in, out, frames, bins, [](float a, float b) { return apply(Max, a, b); }); break;
    default: break;
    }
}

} // namespace kestro
