#include "modules/values/Variable.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace variable_module {

ModuleShape shapeOf(bool integer) {
    return {.typeId = integer ? "com.kestro.VariableInt" : "com.kestro.Variable",
            .typeName = integer ? "Int Variable" : "Variable",
            .ports = {.sampleOut = 1},
            .capabilitiesOn = CapSampleMode,
            .discreteTypeId = integer ? "com.kestro.discrete.VariableInt" : "com.kestro.discrete.Variable"};
}

} // namespace variable_module
} // namespace

Variable::Variable(bool integer, int discrete)
    : TwinModule(variable_module::shapeOf(integer), discrete != 0), integer_(integer) {
    if (integer) {
        Parameter* p = declare(ValueId, IntDecl{.name = "Value", .value = 0, .min = -2147483647,
                                                .max = 2147483647, .curve = CurveSteps});
        p->setUserMin(0.0);
        p->setUserMax(100.0);
        p->setDefaultUserRange(0.0, 100.0);
    } else {
        declare(ValueId, NumberDecl{.name = "Value", .value = 0.0, .min = -kFloatRange, .max = kFloatRange,
                                    .precision = 5, .userRange = UserRange{0.0, 1.0}});
    }
}

void Variable::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != ValueId && id != ParamAllChanged)
        return;
    if (integer_) {
        const std::int32_t v = value(ValueId, 0);
        intValue_.store(v, std::memory_order_relaxed);
        value_.store(v, std::memory_order_relaxed);
    } else {
        value_.store(value(ValueId, 0.0), std::memory_order_relaxed);
    }
}

void Variable::stop() {
    Vorbel::stop();
    emitAgain_.store(true, std::memory_order_relaxed);
}

void Variable::connectionStateChanged(int direction, std::uint32_t, int disconnected) {
    if (direction == DirectionOutput && disconnected)
        emitAgain_.store(true, std::memory_order_relaxed);
}

void Variable::processAudio() {
    const Sample v = static_cast<Sample>(value_.load(std::memory_order_relaxed));
    Sample* out = sampleOut[ValueOut];
    // The block is the module's own: rewritten only when the value changed,
    // the buffer was cleared, or this block reaches past the samples that
    // the last (shorter) block wrote.
    const std::int32_t n = dspInfo->bufferSize;
    if (out[0] != v || out[0] != out[0] || n > framesWritten_) {
        std::fill(out, out + n, v);
        framesWritten_ = n;
    }
    // A fade between modes scales the block in place after this, leaving
    // its first sample at the value: the next block cannot take it as held.
    if (requestedMode != ModeProcess || settledMode != ModeProcess)
        framesWritten_ = 0;
}

void Variable::processAudioSample() {
    sampleOutValues[ValueOut] = static_cast<Sample>(value_.load(std::memory_order_relaxed));
}

#if VORBEL_HAS_DISCRETE
void Variable::processDiscrete() {
    const bool again = emitAgain_.exchange(false, std::memory_order_relaxed);
    if (integer_) {
        const std::int32_t v = intValue_.load(std::memory_order_relaxed);
        if (!again && v == emittedInt_)
            return;
        emittedInt_ = v;
        emitValue(ValueOut, 0, v);
    } else {
        const double v = value_.load(std::memory_order_relaxed);
        // NaN counts as unchanged, or a NaN value would go out every block.
        const bool same = v == emittedValue_ || (std::isnan(v) && std::isnan(emittedValue_));
        if (!again && same)
            return;
        emittedValue_ = v;
        emitValue(ValueOut, 0, v);
    }
}
#endif

} // namespace kestro
