// The operators are plain functions of two doubles; the block loop is
// instantiated once per operator so that each loop is a simple element-wise
// pass the compiler can vectorise. Samples are widened to double and the
// result narrowed once, which in the 32-bit build gives the correctly
// rounded float result for + - * / and a more accurate one for the rest.
// For + - * / that rounded result is exactly the float operation's own
// (double carries more than twice float's precision) and the selections
// (min, max, loudest, quietest) return one operand unchanged, so the block
// loops of these compute in the sample type itself, which in the 32-bit
// build does twice as many samples per instruction. Where the processor
// has AVX2 they run a second build of the same loop with wider registers:
// same operations, same results.

#include "modules/basic/BinaryOperator.h"

#include "engine/dsp/DSPInfo.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <string>

namespace kestro {

namespace {
namespace binop {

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

// The operators whose block loops work in the sample type.
template <class T> T addIn(T l, T r) { return l + r; }
template <class T> T subtractIn(T l, T r) { return l - r; }
template <class T> T multiplyIn(T l, T r) { return l * r; }
template <class T> T divideIn(T l, T r) { return (r == T(0) || std::isnan(r)) ? T(1) : l / r; }
template <class T> T minimumIn(T l, T r) { return l <= r ? l : r; }
template <class T> T maximumIn(T l, T r) { return l >= r ? l : r; }
template <class T> T loudestIn(T l, T r) { return std::fabs(r) < std::fabs(l) ? l : r; }
template <class T> T quietestIn(T l, T r) { return std::fabs(r) < std::fabs(l) ? r : l; }

using SampleFunction = Sample (*)(Sample, Sample);

constexpr OperatorFunction kOperators[BinaryOperator::OperatorCount] = {
    add, subtract, multiply, divide, modulo, power, minimum, maximum, loudest, quietest, angle,
};

constexpr const char* kChoices[BinaryOperator::OperatorCount] = {
    "+", "-", "*", "/", "%", "**", "MIN", "MAX", "LOUDEST", "QUIETEST", "ATAN2",
};

constexpr const char* kRenameLabels[BinaryOperator::OperatorCount] = {
    "+", "-", "*", "/", "Mod", "Pow", "Min", "Max", "Loudest", "Quietest", "Atan2",
};

bool validOperator(std::int32_t op) { return op >= 0 && op < BinaryOperator::OperatorCount; }

template <OperatorFunction F>
void combine(const Sample* l, const Sample* r, Sample* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(F(static_cast<double>(l[i]), static_cast<double>(r[i])));
}

template <SampleFunction F>
void combineIn(const Sample* l, const Sample* r, Sample* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = F(l[i], r[i]);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <SampleFunction F>
[[gnu::target("avx2")]] void combineWide(const Sample* l, const Sample* r, Sample* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = F(l[i], r[i]);
}
#define VORBEL_BINOP_WIDE(f) combineWide<f<Sample>>
const bool kHasWide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#else
#define VORBEL_BINOP_WIDE(f) combineIn<f<Sample>>
const bool kHasWide = false;
#endif
// The processor's pick; tests force either build where both can run.
std::atomic<bool> useWide{kHasWide};

// One operator's block loop as the module's kernel (no clipping), so that
// the render plan calls the loop itself.
template <void (*Combine)(const Sample*, const Sample*, Sample*, std::size_t)>
void kernel(Vorbel&, const Sample* const* in, Sample* const* out, std::size_t frames) {
    Combine(in[BinaryOperator::LeftIn], in[BinaryOperator::RightIn], out[BinaryOperator::ResultOut], frames);
}

// The same for the AVX2 loops, which it takes in (one call a block, not two).
#if defined(__x86_64__) && defined(__GNUC__)
template <void (*Combine)(const Sample*, const Sample*, Sample*, std::size_t)>
[[gnu::target("avx2")]] void wideKernel(Vorbel&, const Sample* const* in, Sample* const* out, std::size_t frames) {
    Combine(in[BinaryOperator::LeftIn], in[BinaryOperator::RightIn], out[BinaryOperator::ResultOut], frames);
}
#define VORBEL_BINOP_WIDE_KERNEL wideKernel
#else
#define VORBEL_BINOP_WIDE_KERNEL kernel
#endif

using BlockFunction = void (*)(const Sample*, const Sample*, Sample*, std::size_t);

constexpr BlockFunction kBlocks[BinaryOperator::OperatorCount] = {
    combineIn<addIn<Sample>>,     combineIn<subtractIn<Sample>>, combineIn<multiplyIn<Sample>>,
    combineIn<divideIn<Sample>>,  combine<modulo>,               combine<power>,
    combineIn<minimumIn<Sample>>, combineIn<maximumIn<Sample>>,  combineIn<loudestIn<Sample>>,
    combineIn<quietestIn<Sample>>, combine<angle>,
};

// The library calls (fmod, pow, atan2) gain nothing from wider registers.
constexpr BlockFunction kWideBlocks[BinaryOperator::OperatorCount] = {
    VORBEL_BINOP_WIDE(addIn),      VORBEL_BINOP_WIDE(subtractIn), VORBEL_BINOP_WIDE(multiplyIn),
    VORBEL_BINOP_WIDE(divideIn),   combine<modulo>,               combine<power>,
    VORBEL_BINOP_WIDE(minimumIn),  VORBEL_BINOP_WIDE(maximumIn),  VORBEL_BINOP_WIDE(loudestIn),
    VORBEL_BINOP_WIDE(quietestIn), combine<angle>,
};
#undef VORBEL_BINOP_WIDE

const BlockFunction* blocks() { return useWide.load(std::memory_order_relaxed) ? kWideBlocks : kBlocks; }

using KernelFunction = void (*)(Vorbel&, const Sample* const*, Sample* const*, std::size_t);

constexpr KernelFunction kKernels[BinaryOperator::OperatorCount] = {
    kernel<kBlocks[0]>, kernel<kBlocks[1]>, kernel<kBlocks[2]>, kernel<kBlocks[3]>,
    kernel<kBlocks[4]>, kernel<kBlocks[5]>, kernel<kBlocks[6]>, kernel<kBlocks[7]>,
    kernel<kBlocks[8]>, kernel<kBlocks[9]>, kernel<kBlocks[10]>,
};
#define K VORBEL_BINOP_WIDE_KERNEL
constexpr KernelFunction kWideKernels[BinaryOperator::OperatorCount] = {
    K<kWideBlocks[0]>, K<kWideBlocks[1]>, K<kWideBlocks[2]>, K<kWideBlocks[3]>, K<kWideBlocks[4]>, K<kWideBlocks[5]>,
    K<kWideBlocks[6]>, K<kWideBlocks[7]>, K<kWideBlocks[8]>, K<kWideBlocks[9]>, K<kWideBlocks[10]>,
};
#undef K
#undef VORBEL_BINOP_WIDE_KERNEL

// NaN passes through unclamped.
Sample clamped(Sample x) { return x > 1 ? Sample(1) : (x < -1 ? Sample(-1) : x); }

} // namespace binop
} // namespace

BinaryOperator::BinaryOperator(int discreteFlag)
    : TwinModule({.typeId = "com.kestro.BinaryOperator", .typeName = "Binary Operator",
                  .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                  .discreteTypeId = "com.kestro.discrete.BinaryOperator"},
                 discreteFlag != 0) {
    declare(OperatorId, ChoiceDecl{.name = "Operator", .choices = binop::kChoices});
    if (!isDiscrete())
        declare(ClipId, FlagDecl{.name = "Clip out of [-1;1]"});
    writesOutputsAfresh = isDiscrete() ? 0 : 1;
    if (!isDiscrete()) {
        blockKernel = processBlocks;
        blockKernelState = &operatorIndex;
    }
}

// Unclipped, a known operator's loop is the kernel itself; otherwise the
// kernel reads the operator and the clip flag every block.
void BinaryOperator::updateKernel() {
    if (isDiscrete())
        return;
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    if (binop::validOperator(op) && !clip.load(std::memory_order_relaxed))
        blockKernel = (binop::useWide.load(std::memory_order_relaxed) ? binop::kWideKernels : binop::kKernels)[op];
    else
        blockKernel = processBlocks;
}

void BinaryOperator::processAudio() {
    processBlocks(*this, sampleIn, sampleOut, static_cast<std::size_t>(dspInfo->bufferSize));
}

void BinaryOperator::processBlocks(Vorbel& module, const Sample* const* in, Sample* const* out,
                                   std::size_t frames) {
    const auto& self = static_cast<const BinaryOperator&>(module);
    Sample* result = out[ResultOut];
    const std::int32_t op = self.operatorIndex.load(std::memory_order_relaxed);
    // An unknown operator leaves the output as it was.
    if (binop::validOperator(op))
        binop::blocks()[op](in[LeftIn], in[RightIn], result, frames);
    if (self.clip.load(std::memory_order_relaxed))
        for (std::size_t i = 0; i < frames; ++i)
            result[i] = binop::clamped(result[i]);
}

void BinaryOperator::processAudioSample() {
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    Sample& out = sampleOutValues[ResultOut];
    const double left = sampleInValues[LeftIn];
    const double right = sampleInValues[RightIn];
    if (binop::validOperator(op))
        out = static_cast<Sample>(binop::kOperators[op](left, right));
    if (clip.load(std::memory_order_relaxed))
        out = binop::clamped(out);
}

#if VORBEL_HAS_DISCRETE
void BinaryOperator::processDiscrete() {
    const std::int32_t op = operatorIndex.load(std::memory_order_relaxed);
    forEachInputMoment([&](std::uint32_t offset, const DiscreteEvent* latest) {
        const DiscreteEvent& left = latest[LeftIn];
        const DiscreteEvent& right = latest[RightIn];
        if (!binop::validOperator(op))
            return;
        // Where the audio rule substitutes a value, the discrete rule stays silent.
        if (op == Divide && (right.value == 0.0 || std::isnan(right.value)))
            return;
        if (op == Atan2 && (left.value == 0.0 || right.value == 0.0))
            return;
        emitValue(ResultOut, offset, binop::kOperators[op](left.value, right.value));
    });
}
#endif

void BinaryOperator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        operatorIndex.store(value<std::int32_t>(OperatorId), std::memory_order_relaxed);
        updateOutputSharing();
        if (!isDiscrete())
            clip.store(value<bool>(ClipId), std::memory_order_relaxed);
        updateKernel();
    } else if (id == OperatorId) {
        const std::int32_t op = value<std::int32_t>(OperatorId);
        operatorIndex.store(op, std::memory_order_relaxed);
        updateOutputSharing();
        updateKernel();
        setName(binop::validOperator(op) ? std::string(binop::kRenameLabels[op]) : getName());
    } else if (id == ClipId && !isDiscrete()) {
        clip.store(value<bool>(ClipId), std::memory_order_relaxed);
        updateKernel();
    }
}

bool BinaryOperator::useWideLoopsForTests(bool wide) {
    if (wide && !binop::kHasWide)
        return false;
    binop::useWide.store(wide, std::memory_order_relaxed);
    return true;
}

void BinaryOperator::resetLoopsForTests() { binop::useWide.store(binop::kHasWide, std::memory_order_relaxed); }

// An unknown operator leaves the output as it was, so the output may not
// then live in a block shared with other modules.
void BinaryOperator::updateOutputSharing() {
    writesOutputsAfresh = !isDiscrete() && binop::validOperator(operatorIndex.load(std::memory_order_relaxed)) ? 1 : 0;
}

} // namespace kestro
