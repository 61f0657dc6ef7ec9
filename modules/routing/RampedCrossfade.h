#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"
#include "modules/routing/GainRamp.h"

#include <cstdint>
#include <string>

namespace kestro {

// What the crossfader and the fader-cross share: "Fader" (0 .. pi/2) and
// "Crossfade Type", two side gains smoothed by a ramp, the fader's value
// text. The subclass mixes with gains()[0] (first side) and [1].
class RampedCrossfade : public KitModule {
public:
    enum ParameterIds : std::int32_t { FaderId = 0, TypeId = 1 };

    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool getValueText(Parameter* parameter, std::string& out) override;

protected:
    explicit RampedCrossfade(const ModuleShape& shape);

    GainRamp ramp_{2};

private:
    RelaxedAtomic<std::int32_t> law_{0};
};

} // namespace kestro
