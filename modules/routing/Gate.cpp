/*
 * Turns a check box into a constant signal: parameterChanged stores 1 or 0 in outputValue, and
 * both processing forms just copy it out. Nothing smooths it, so a change is a step.
 */
#include "modules/routing/Gate.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>

namespace kestro {

namespace {
namespace gate_module {
constexpr const char* kOutputNames[] = {"Gate Output"};
} // namespace gate_module
} // namespace

Gate::Gate()
    : KitModule({.typeId = "com.kestro.Gate", .typeName = "Gate", .ports = {.sampleOut = 1},
                 .capabilitiesOn = CapSampleMode, .outputNames = gate_module::kOutputNames}) {
    declare(GateId, FlagDecl{.name = "Gate"});
}

void Gate::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == GateId || id == ParamAllChanged)
        outputValue = value<bool>(GateId, false) ? 1.0 : 0.0;
}

// The value is read once, so a change during the block shows from the next one.
void Gate::process() { std::fill_n(sampleOut[GateOut], dspInfo->bufferSize, static_cast<Sample>(outputValue)); }

void Gate::processSample() { sampleOutValues[GateOut] = static_cast<Sample>(outputValue); }

} // namespace kestro
