/*
 * Reduces an input to values for one parameter and fires that parameter's updates to its links.
 * Passthrough forms run through the module's own processing, while the others register with the
 * clock, and clockTick gathers their inputs before running the same code. processAudio picks
 * stepAudio or stepTrigger, and processDiscrete walks the events; all three pass a value through
 * clamped and then send. The registration must be wrapped around a context change by the two DSP
 * info callbacks.
 */
#include "modules/control/ParameterModulator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "engine/module/DiscreteRoom.h"

#include <cmath>
#include <cstring>

namespace kestro {

namespace {
namespace modulator {

constexpr const char* kTriggerInputs[] = {nullptr, "Trigger Input"};

ModuleShape shapeOf(unsigned passthrough, bool trigger, int discrete) {
    const bool pass = passthrough != 0;
    // The discrete form has no trigger variant: asking for both gives the plain discrete module
    // with one input.
    const bool withTrigger = trigger && discrete == 0;
    ModuleShape shape{.typeId = "com.kestro.ParameterModulator", .typeName = "Parameter Modulator (abs)",
                      .ports = {.sampleIn = withTrigger ? 2u : 1u, .sampleOut = pass ? 1u : 0u},
                      .capabilitiesOff = CapRandomize,
                      .discreteTypeId = pass ? "com.kestro.discrete.ParameterModulator1"
                                             : "com.kestro.discrete.ParameterModulator"};
    if (pass)
        shape.typeName = "Parameter Modulator Passthrough (abs)";
    if (withTrigger) {
        shape.typeId = pass ? "com.kestro.ParameterModulator1Trigger" : "com.kestro.ParameterModulatorTrigger";
        shape.typeName = pass ? "Parameter Modulator Passthrough (abs) Trigger" : "Parameter Modulator (abs) Trigger";
        shape.inputNames = kTriggerInputs;
    } else if (pass) {
        shape.typeId = "com.kestro.ParameterModulator1";
    }
    return shape;
}

} // namespace modulator
} // namespace

ParameterModulator::ParameterModulator(unsigned passthrough, bool trigger, int discrete)
    : TwinModule(modulator::shapeOf(passthrough, trigger, discrete), discrete != 0),
      passthrough_(passthrough != 0),
      trigger_(trigger && !isDiscrete()),
      registration_(*this, *this, false) {
    modulation_ = declare(ModulationId, NumberDecl{.name = "Modulation", .value = 0.0, .min = -kFloatRange,
                                                   .max = kFloatRange, .gui = GuiNone,
                                                   .userRange = UserRange{-1.0, 1.0}, .flagB = true});
}

// Detaching in the destructor's body takes the listener off the clock while its members still
// exist.
ParameterModulator::~ParameterModulator() { registration_.detach(); }

void ParameterModulator::initDSP() {
    if (!passthrough_)
        registration_.attach();
}

void ParameterModulator::preDSPInfoChanged() {
    if (!passthrough_)
        registration_.beforeContextChange();
}

void ParameterModulator::dspInfoChanged() {
    if (!passthrough_)
        registration_.afterContextChange();
}

void ParameterModulator::clockTick(std::uint64_t sampleTime, bool) {
    if (getRequestedMode() != ModeProcess)
        return;
    // An unconnected discrete form stops here; the audio forms carry on and read whatever the
    // input buffers hold.
    if (isDiscrete() && (inputs.empty() || inputs[0].connectionCount == 0))
        return;
    gatherInputs(sampleTime, true);
#if VORBEL_HAS_DISCRETE
    if (isDiscrete()) {
        processDiscrete();
        return;
    }
#endif
    processAudio();
}

bool ParameterModulator::clamped(double& v) {
    // A value that is not a number would pass both comparisons below unchanged, so it is turned
    // away first. Infinities are allowed and end up at a limit.
    if (std::isnan(v) || !modulation_)
        return false;
    const double lo = modulation_->getUserMin();
    const double hi = modulation_->getUserMax();
    if (lo > v)
        v = lo;
    if (v > hi)
        v = hi;
    return true;
}

void ParameterModulator::send(double v) {
    setParameter(modulation_, v);
    fireParameterUpdate(modulation_, true);
}

void ParameterModulator::processAudio() {
    const std::int32_t n = dspInfo->bufferSize;
    // The copy is made before any clamping, so the output carries the input unaltered, including
    // blocks that send nothing.
    if (passthrough_)
        std::memcpy(sampleOut[0], sampleIn[ValueIn], static_cast<std::size_t>(n) * sizeof(Sample));
    trigger_ ? stepTrigger() : stepAudio();
}

void ParameterModulator::stepAudio() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* in = sampleIn[ValueIn];
    // Starting at minus infinity lets a wholly negative block find its maximum. The comparison is
    // signed: -3 and -1 give -1, not the larger magnitude.
    double v = -std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(in[i]);
        if (std::isnan(x))
            return;  // a block that is not a number reaches nobody
        if (x > v)
            v = x;
    }
    // An empty block must stop before clamping, which would turn minus infinity into the user
    // minimum. Comparing after the clamp means that 5 and then 7 under a maximum of 1 send 1 only
    // once. lastSent_ starts at the parameter's default 0, so an initial 0 is not sent.
    if (n <= 0 || !clamped(v) || v == lastSent_)
        return;
    send(v);
    lastSent_ = v;
}

void ParameterModulator::stepTrigger() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* in = sampleIn[ValueIn];
    const Sample* trigger = sampleIn[TriggerIn];
    bool triggered = false;
    double latched = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(trigger[i]);
        // A later trigger overwrites the earlier one, so a block sends at most once. No comparison
        // with the last value follows, so a repeated trigger sends the same value again.
        if (t >= 1.0 && t < 2.0) {
            triggered = true;
            latched = static_cast<double>(in[i]);
        }
    }
    if (triggered && clamped(latched))
        send(latched);
}

#if VORBEL_HAS_DISCRETE
void ParameterModulator::processDiscrete() {
    // Equal neighbours within a block are sent once: 0.5, 0.5, 0.2, 0.5 sends 0.5, 0.2, 0.5. The
    // marker is fresh in every block, so a repeat in the next block is sent again.
    double sentThisBlock = kNoValue;
    for (const DiscreteEvent& event : discreteIn[0]) {
        if (passthrough_)
            emitWithinRoom(discreteOut[0], event);
        if (event.kind != DiscreteEvent::kValue)
            continue;
        double v = event.value;
        if (!clamped(v))
            continue;
        if (v != sentThisBlock) {
            send(v);
            sentThisBlock = v;
        }
        lastDiscrete_ = v;
    }
}
#endif

// A discrete input may stay silent for long, so a new link gets the last clamped value at once
// instead of waiting for an event. The link is added before the send so that the update can reach
// it; the update is fired for the parameter as a whole, not for the new target alone.
void ParameterModulator::addLink(std::int32_t id, Parameter* target) {
    ParameterSource::addLink(id, target);
    if (isDiscrete() && lastDiscrete_ != kNoValue && modulation_)
        send(lastDiscrete_);
}

} // namespace kestro
