#pragma once

#include "modules/spectral/FrameClockModule.h"

#include <cstdint>
#include <vector>

namespace kestro {

// Resynthesis, the inverse of FFT: per bin a running phase advanced by the
// measured frequency, a complex spectrum of amplitude N x magnitude, the
// inverse transform, the synthesis window and overlap-add into a ring of N
// samples that the output reads. Frames are taken at the hop boundaries of
// the absolute sample clock, so the output lags the analysed input by
// N - H samples (B >= H) or N (B < H).
//
// A bin whose frequency or magnitude is not finite is silent for that frame
// and keeps its phase: one bad input sample must not leave the running
// phase NaN for good. A phase that is no longer finite starts again at 0.
class iFFT : public FrameClockModule {
public:
    enum Inputs : std::uint32_t { FrequencyIn = 0, MagnitudeIn = 1 };
    enum Outputs : std::uint32_t { SignalOut };

    iFFT();

    // Render thread.
    void process() override;

private:
    void clear() override;
    void allocate() override;
    void frameTick(std::uint64_t sampleTime) override;
    bool isRunning() const override { return running_; }
    // Render thread: frame i of the inputs into the ring.
    void synthesise(std::int32_t i);
    void buildSpectrum();
    void overlapAdd();

    std::vector<double> spectrum_;   // N, packed
    std::vector<double> phase_;      // M, running phases
    std::vector<float> magnitude_;   // M, private copy of the frame
    std::vector<float> frequency_;   // M
    std::vector<double> timeFrame_;  // N
    std::vector<double> accumulator_;  // 2N, overlap-add
    std::vector<double> ring_;       // N, samples waiting to go out
    std::uint32_t readPosition_ = 0;
    std::uint32_t writePosition_ = 0;
    std::uint32_t frameCount_ = 0;
    bool running_ = false;
    bool starting_ = false;
    bool hopDue_ = false;
};

} // namespace kestro
