#pragma once

#include "modules/spectral/FrameClockModule.h"

#include <cstdint>
#include <vector>

namespace kestro {

// Analysis: one audio input into the frequency and magnitude planes, phase
// vocoder style. Every H = N / O input samples (at absolute times that are
// multiples of H) a frame of the last N samples is windowed and
// transformed; per bin the magnitude plane gets (2/N)|Z_k| and the
// frequency plane the bin's measured frequency, from the phase advance
// since the previous frame. Z_0 carries DC with Nyquist in its imaginary
// place. The analysis (re)starts only at multiples of N.
class FFT : public FrameClockModule {
public:
    enum Inputs : std::uint32_t { SignalIn };
    enum Outputs : std::uint32_t { FrequencyOut = 0, MagnitudeOut = 1 };
    enum PlaneOutputs : std::uint32_t { FirstPlane = 0 };

    FFT();

    // Render thread.
    void process() override;

private:
    void clear() override;
    void allocate() override;
    void frameTick(std::uint64_t sampleTime) override;
    bool isRunning() const override { return running_; }
    // Render thread: one frame from the full history into frame j.
    void analyse(std::int32_t j);

    std::vector<double> history_;   // N, oldest first
    std::vector<double> windowed_;  // N
    std::vector<double> spectrum_;  // N, packed
    std::vector<double> previousPhase_;  // M
    std::uint32_t writePosition_ = 0;  // 0: not placed yet
    std::uint32_t frameCount_ = 0;
    bool starting_ = false;
    bool running_ = false;
};

} // namespace kestro
