/*
 * Holds two parameter values as constant output signals. parameterChanged copies them into relaxed
 * atomics, and process or processSample writes them out, so the render thread reads no parameter
 * itself.
 */
#include "modules/control/XY.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>

namespace kestro {

namespace {
namespace xy {

constexpr const char* kOutputs[] = {"X [0,1]", "Y [0,1]"};

} // namespace xy
} // namespace

XY::XY()
    : KitModule({.typeId = "com.kestro.XY", .typeName = "XY", .ports = {.sampleOut = 2},
                 .capabilitiesOn = CapSampleMode, .capabilitiesOff = CapPresets, .outputNames = xy::kOutputs}) {
    declare(XId, NumberDecl{.name = "X", .value = 0.5, .flagB = true});
    declare(YId, NumberDecl{.name = "Y", .value = 0.5, .flagB = true});
    declare(OriginId, FlagDecl{.name = "Origin at bottom left"});
}

void XY::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == XId || id == ParamAllChanged)
        x_ = value(XId, 0.5);
    // A change of origin reads "Y" again without flipping it here: the output follows the
    // parameter as it stands.
    if (id == YId || id == OriginId || id == ParamAllChanged)
        y_ = value(YId, 0.5);
}

void XY::process() {
    const std::int32_t n = dspInfo->bufferSize;
    // Each value is read once for the block, so a change made meanwhile is heard from the next
    // block on.
    std::fill_n(sampleOut[XOut], n, static_cast<Sample>(x_));
    std::fill_n(sampleOut[YOut], n, static_cast<Sample>(y_));
}

void XY::processSample() {
    // Read anew for each sample, so here a change takes effect at the next sample.
    sampleOutValues[XOut] = static_cast<Sample>(x_);
    sampleOutValues[YOut] = static_cast<Sample>(y_);
}

} // namespace kestro
