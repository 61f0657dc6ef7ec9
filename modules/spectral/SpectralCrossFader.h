#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Mixes two spectra under one fader a: magnitudes with the equal-power law
// cos(a pi/2) m0 + sin(a pi/2) m1, frequencies linearly (1 - a) f0 + a f1.
class SpectralCrossFader final : public KitModule {
public:
    enum ParameterIds : std::int32_t { FaderId = 0 };
    // Input ports (all kinds counted): the frequencies, then the magnitudes.
    enum Inputs : std::uint32_t { Frequency0In = 0, Frequency1In = 1, Magnitude0In = 2, Magnitude1In = 3 };

    SpectralCrossFader();
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    std::atomic<double> fader_{0.5};
};

} // namespace kestro
