#pragma once

#include "engine/module/KitModule.h"
#include "modules/routing/GainRamp.h"

#include <cstdint>

namespace kestro {

// A stereo gain from the "Amplitude" parameter (a linear factor shown in
// dB), every change smoothed by a short linear ramp; limited to +10 dB, or
// unlimited (to +100 dB, the slider covering +15 dB).
class Gain : public KitModule {
public:
    enum ParameterIds : std::int32_t { AmplitudeId = 0 };
    enum Inputs : std::uint32_t { LeftIn, RightIn };
    enum Outputs : std::uint32_t { LeftOut, RightOut };

    static constexpr double kLimitedMax = 3.1622776601683795;
    static constexpr double kUnlimitedMax = 100000.0;
    static constexpr double kUnlimitedUserMax = 5.623413251903491;

    explicit Gain(bool unlimited = false);

    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;
    void processSample() override;

private:
    const double maxAmplitude_;
    GainRamp ramp_{1};
};

} // namespace kestro
