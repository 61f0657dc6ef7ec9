#pragma once

#include "engine/module/KitModule.h"
#include "modules/spatial/GainRamp.h"

#include <array>
#include <cstdint>
#include <string>

namespace kestro {

// "Pan": a mono signal between two outputs with the constant-power law,
// left = cos t, right = sin t for the angle t ("Pan", 0 to pi/2); changes
// ramp linearly over 256 samples at 44.1 kHz.
class Pan : public KitModule {
public:
    enum ParameterIds : std::int32_t { PanId = 0 };

    // GUI thread.
    Pan();
    void initDSP() override;
    void dspInfoChanged() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool getValueText(Parameter* parameter, std::string& out) override;
    // Render thread.
    void process() override;
    void processSample() override;

    const GainRamp<2>& ramp() const { return ramp_; }
    // The left and right gains for the angle t.
    static std::array<double, 2> gainsAt(double t);

private:
    GainRamp<2> ramp_;
};

} // namespace kestro
