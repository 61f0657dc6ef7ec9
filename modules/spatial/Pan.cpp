#include "modules/spatial/Pan.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"

#include <cmath>
#include <numbers>

namespace kestro {

namespace {
namespace pan_module {

constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kQuarterPi = std::numbers::pi / 4.0;

} // namespace pan_module
} // namespace

Pan::Pan()
    : KitModule({.typeId = "com.kestro.Pan", .typeName = "Pan", .ports = {.sampleIn = 1, .sampleOut = 2},
                 .capabilitiesOn = CapSampleMode}) {
    declare(PanId, NumberDecl{.name = "Pan", .value = pan_module::kQuarterPi, .min = 0.0, .max = pan_module::kHalfPi});
}

// Hard right, pi/2 as set or in its float rounding (a 32-bit value as OSC
// carries it, stored unclamped), sends exactly nothing left, as 0 sends
// nothing right: their cosines are 6e-17 and -4e-8, which let an infinity
// or a NaN into the left side.
std::array<double, 2> Pan::gainsAt(double t) {
    if (t == pan_module::kHalfPi || t == static_cast<double>(static_cast<float>(pan_module::kHalfPi)))
        return {0.0, 1.0};
    return {std::cos(t), std::sin(t)};
}

void Pan::initDSP() { ramp_.setRate(dspInfo->sampleRate); }
void Pan::dspInfoChanged() { ramp_.setRate(dspInfo->sampleRate); }

void Pan::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == PanId || id == ParamAllChanged)
        ramp_.setTargets(gainsAt(value<double>(PanId, pan_module::kQuarterPi)));
}

bool Pan::getValueText(Parameter* parameter, std::string& out) {
    if (!parameter || parameter->getId() != PanId)
        return KitModule::getValueText(parameter, out);
    double v = 0.0;
    parameter->getValue(v);
    if (v == 0.0 || std::isnan(v))
        out = "Left Signal";
    else if (v == pan_module::kQuarterPi)
        out = "Both Signals";
    else if (v == pan_module::kHalfPi)
        out = "Right Signal";
    else
        KDoubleToString(out, false, (v / pan_module::kHalfPi - 0.5) * 2.0);
    return true;
}

void Pan::process() { ramp_.process(sampleIn[0], sampleOut, dspInfo->bufferSize); }
void Pan::processSample() { ramp_.processSample(sampleInValues[0], sampleOutValues); }

} // namespace kestro
