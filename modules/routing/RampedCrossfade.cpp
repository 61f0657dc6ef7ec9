/*
 * Turns the fader position and the crossfade type into two side gains, which ramp_ carries to the
 * mixing subclass. A change of either parameter recomputes both gains, sets them as targets and
 * then requests the ramp. The fader's text is derived from its position.
 */
#include "modules/routing/RampedCrossfade.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "modules/routing/CrossfadeLaw.h"

#include <algorithm>
#include <cmath>

namespace kestro {

RampedCrossfade::RampedCrossfade(const ModuleShape& shape) : KitModule(shape) {
    declare(FaderId, NumberDecl{.name = "Fader", .value = crossfade::kQuarterPi, .min = 0.0,
                                .max = crossfade::kHalfPi});
    declare(TypeId, ChoiceDecl{.name = "Crossfade Type", .choices = crossfade::kLawNames});
}

void RampedCrossfade::initDSP() {
    KitModule::initDSP();
    ramp_.reset(dspInfo->sampleRate);
}

void RampedCrossfade::dspInfoChanged() {
    KitModule::dspInfoChanged();
    ramp_.setLength(dspInfo->sampleRate);
}

void RampedCrossfade::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != ParamAllChanged && id != FaderId && id != TypeId)
        return;
    // Both parameters are read again whichever one changed, as the gains depend on the two
    // together.
    law_ = value<std::int32_t>(TypeId, 0);
    // Held to the fader's range: values from layouts, links and OSC are not.
    // NaN has no position and leaves the gains where they go.
    const double x = value<double>(FaderId, crossfade::kQuarterPi);
    crossfade::Gains g;
    if (!std::isnan(x) && crossfade::faderGains(law_, std::clamp(x, 0.0, crossfade::kHalfPi), g)) {
        ramp_.setTarget(0, g.first);
        ramp_.setTarget(1, g.second);
    }
    // Requested after the targets are set; if none were set, the earlier ones stay in force.
    ramp_.requestRamp();
}

bool RampedCrossfade::getValueText(Parameter* parameter, std::string& out) {
    if (!parameter || parameter->getId() != FaderId)
        return KitModule::getValueText(parameter, out);
    double x = 0.0;
    parameter->getValue(x);
    // The ends and the middle have words of their own; any other position is scaled to run from -1
    // to 1, so pi/8 gives (0.25 - 0.5) * 2 = -0.5.
    if (x == 0.0)
        out = "Left Signal";
    else if (x == crossfade::kQuarterPi)
        out = "Both Signals";
    else if (x == crossfade::kHalfPi)
        out = "Right Signal";
    else
        KDoubleToString(out, false, (x / crossfade::kHalfPi - 0.5) * 2.0);
    return true;
}

} // namespace kestro
