/*
 * Turns input values into whole increments or decrements fired from one parameter, whose own value
 * this code leaves alone. The audio variant steps once a block, by the sample of largest
 * magnitude; the discrete variant steps for each value event. Both end in stepBy, which rounds and
 * picks the direction. Forms without an output are run by the clock after they attach, and
 * passthrough forms copy their input while processing.
 */
#include "modules/control/ParameterModulatorRelative.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "modules/maths/IntegerConversion.h"
#include "engine/module/DiscreteRoom.h"

#include <cmath>
#include <cstring>

namespace kestro {

ParameterModulatorRelative::ParameterModulatorRelative(unsigned passthrough, int discrete)
    : TwinModule({.typeId = passthrough ? "com.kestro.ParameterModulatorRelative1" : "com.kestro.ParameterModulatorRelative",
                  .typeName = passthrough ? "Parameter Modulator Passthrough (rel)" : "Parameter Modulator (rel)",
                  .ports = {.sampleIn = 1, .sampleOut = passthrough ? 1u : 0u},
                  .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                  .discreteTypeId = passthrough ? "com.kestro.discrete.ParameterModulatorRelative1"
                                                : "com.kestro.discrete.ParameterModulatorRelative"},
                 discrete != 0),
      passthrough_(passthrough != 0),
      registration_(*this, *this, false) {
    relative_ = declare(RelativeId, NumberDecl{.name = "Relative Modulation", .value = 0.0, .min = 0.0, .max = 1.0,
                                               .gui = GuiNone, .flagB = true});
}

ParameterModulatorRelative::~ParameterModulatorRelative() { registration_.detach(); }

void ParameterModulatorRelative::initDSP() {
    if (!passthrough_)
        registration_.attach();
}

void ParameterModulatorRelative::preDSPInfoChanged() {
    if (!passthrough_)
        registration_.beforeContextChange();
}

void ParameterModulatorRelative::dspInfoChanged() {
    if (!passthrough_)
        registration_.afterContextChange();
}

void ParameterModulatorRelative::clockTick(std::uint64_t sampleTime, bool) {
    // The empty test must come before the look at the first input. With nothing connected no step
    // is fired in either variant.
    if (getRequestedMode() != ModeProcess || inputs.empty() || inputs[0].connectionCount == 0)
        return;
    gatherInputs(sampleTime, true);
    process();
}

// Whole steps toward zero; a step count beyond 32 bits saturates and a
// value that is not a number steps nothing.
void ParameterModulatorRelative::stepBy(double value) {
    // Fractions are dropped, not carried over: 2.9 steps by 2, and two values of 0.5 step nothing.
    const std::int32_t n = saturatedInt32(value);
    // The decrement takes a positive count, so -3 becomes 3. INT32_MIN has no positive counterpart
    // in 32 bits, and negating it would overflow, so INT32_MAX stands in.
    if (n > 0)
        fireIncrement(relative_, n);
    else if (n < 0)
        fireDecrement(relative_, n == INT32_MIN ? INT32_MAX : -n);
}

void ParameterModulatorRelative::processAudio() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* in = sampleIn[0];
    if (passthrough_)
        std::memcpy(sampleOut[0], in, static_cast<std::size_t>(n) * sizeof(Sample));
    if (n <= 0)
        return;
    // Magnitudes are compared but the signed sample is kept: 0.5, -3, 2 gives -3, three steps
    // down. On a tie the earlier sample wins. Nothing is remembered between blocks, so a steady
    // input of 1 steps up once in every block.
    double kept = static_cast<double>(in[0]);
    for (std::int32_t i = 1; i < n; ++i) {
        const double x = static_cast<double>(in[i]);
        if (std::fabs(x) > std::fabs(kept))
            kept = x;
    }
    stepBy(kept);
}

#if VORBEL_HAS_DISCRETE
void ParameterModulatorRelative::processDiscrete() {
    for (const DiscreteEvent& event : discreteIn[0]) {
        if (passthrough_)
            emitWithinRoom(discreteOut[0], event);
        // Events are not merged, so two events of 1 fire two increments of 1; other kinds are only
        // passed through.
        if (event.kind == DiscreteEvent::kValue)
            stepBy(event.value);
    }
}
#endif

} // namespace kestro
