/*
 * Pans one input to five outputs. A change of angle is brought into range, turned into five gains
 * by gainsAt and handed to ramp_ as targets; the render methods only run that ramp, so no
 * trigonometry is done per sample.
 */
#include "modules/spatial/CSP5.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"
#include "modules/spatial/SurroundLaw.h"

#include <cmath>
#include <numbers>

namespace kestro {

namespace {
namespace csp5_module {

constexpr const char* kOutputNames[] = {"Ls", "Lf", "C", "Rf", "Rs"};

} // namespace csp5_module
} // namespace

CSP5::CSP5()
    : KitModule({.typeId = "com.kestro.CSP5", .typeName = "Continuous Surround Panner",
                 .ports = {.sampleIn = 1, .sampleOut = 5}, .capabilitiesOn = CapSampleMode,
                 .outputNames = csp5_module::kOutputNames}) {
    declare(AngleId, NumberDecl{.name = "angle", .value = 0.0, .min = -180.0, .max = 180.0});
}

// Takes the cosine and sine of one to four times the angle, in radians, for the surround law. At
// 90 degrees the four phases are pi/2, pi, 3pi/2 and 2pi; at 0 all cosines are 1 and all sines 0.
std::array<double, 5> CSP5::gainsAt(double a) {
    constexpr double pi = std::numbers::pi;
    const double phi[4] = {pi * a * (1.0 / 180.0), pi * a * (2.0 / 180.0), pi * a * (3.0 / 180.0),
                           pi * a * (4.0 / 180.0)};
    std::array<double, 4> c{}, s{};
    for (std::size_t k = 0; k < 4; ++k) {
        c[k] = std::cos(phi[k]);
        s[k] = std::sin(phi[k]);
    }
    return surroundGains(c, s);
}

// The ramp length follows the rate: 48000 Hz gives 279 samples.
void CSP5::initDSP() { ramp_.setRate(dspInfo->sampleRate); }
void CSP5::dspInfoChanged() { ramp_.setRate(dspInfo->sampleRate); }

void CSP5::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == AngleId || id == ParamAllChanged)
        ramp_.setTargets(gainsAt(finiteSettingWithin(value<double>(AngleId, 0.0), -180.0, 180.0)));
}

void CSP5::process() { ramp_.process(sampleIn[0], sampleOut, dspInfo->bufferSize); }
void CSP5::processSample() { ramp_.processSample(sampleInValues[0], sampleOutValues); }

} // namespace kestro
