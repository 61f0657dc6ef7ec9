#pragma once

#include "engine/module/KitModule.h"
#include "modules/spatial/GainRamp.h"

#include <array>
#include <cstdint>

namespace kestro {

// "Continuous Surround Panner": one signal to five speakers (Ls, Lf, C, Rf,
// Rs) with the gains of the surround law at "angle" degrees (0 front
// centre, positive to the right), ramped like Pan's.
class CSP5 : public KitModule {
public:
    enum ParameterIds : std::int32_t { AngleId = 0 };

    // GUI thread.
    CSP5();
    void initDSP() override;
    void dspInfoChanged() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

    // The five target gains at an angle in degrees.
    static std::array<double, 5> gainsAt(double degrees);
    const GainRamp<5>& ramp() const { return ramp_; }

private:
    GainRamp<5> ramp_;
};

} // namespace kestro
