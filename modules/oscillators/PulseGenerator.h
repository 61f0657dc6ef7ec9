#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// "Pulse": a pulse train of peak a made of N cosine harmonics of equal
// amplitude, a/N sum(k = 1..N) cos(2 pi k f t), in the closed form
// (sin((2N + 1) x) / sin x - 1) a / (2N) over half the pulse phase x, read
// from the shared 512-point sine. Frequency, amplitude and N are inputs read
// every sample; N is not limited by the rate (harmonics above it alias).
class PulseGenerator : public KitModule {
public:
    enum Inputs : std::uint32_t { FrequencyIn, AmplitudeIn, HarmonicsIn };
    enum Outputs : std::uint32_t { PulseOut };

    // GUI thread.
    PulseGenerator();

    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    double nextSample(double f, double a, double n, double increment);

    double halfPhase = 0.0;  // sine-table units, 256 per pulse period
};

} // namespace kestro
