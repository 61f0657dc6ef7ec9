#include "modules/spectral/FFT.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace fft_module {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// The even multiple of pi that brings d into -pi .. pi, as a count of pi:
// d / pi truncated toward zero, an odd count moved away from zero. Rounding
// to the nearest count instead would leave deviations of pi/2 .. pi a whole
// turn out, and those bins would read O bins off.
double evenPiMultiple(double d) {
    const double x = d / kPi;
    // A d that is not finite (a signal that was not) is left as it is.
    if (!(std::fabs(x) < 1e18))
        return 0.0;
    const auto q = static_cast<long long>(x);
    return static_cast<double>(q + q % 2);
}

} // namespace fft_module
} // namespace

FFT::FFT()
    : FrameClockModule({.typeId = "com.kestro.FFT", .typeName = "FFT",
                        .ports = {.sampleIn = 1, .magnitudeOut = 1, .frequencyOut = 1}}) {}

void FFT::allocate() {
    history_.assign(fftSize_, 0.0);
    windowed_.assign(fftSize_, 0.0);
    spectrum_.assign(fftSize_, 0.0);
    previousPhase_.assign(bins_, 0.0);
}

void FFT::clear() {
    std::fill(history_.begin(), history_.end(), 0.0);
    std::fill(previousPhase_.begin(), previousPhase_.end(), 0.0);
    starting_ = false;
    running_ = false;
    writePosition_ = 0;
    frameCount_ = 0;
}

void FFT::frameTick(std::uint64_t sampleTime) {
    if (!starting_ && sampleTime % fftSize_ == 0) {
        starting_ = true;
        running_ = true;
        writePosition_ = 0;
        frameCount_ = 0;
    }
}

void FFT::process() {
    markProcessed();
    if ((!starting_ && !running_) || !hasTransform() || history_.size() != fftSize_)
        return;
    // The history already holds N - H older samples (zeros after a clear).
    // A position left from a larger FFT size starts over the same way.
    if (writePosition_ == 0 || writePosition_ >= fftSize_)
        writePosition_ = fftSize_ - hop_;
    const Sample* in = sampleIn[SignalIn];
    const std::int32_t n = dspInfo->bufferSize;
    std::int32_t frame = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        history_[writePosition_++] = static_cast<double>(in[i]);
        if (writePosition_ < fftSize_)
            continue;
        analyse(std::min(frame, frames_ - 1));
        if (++frameCount_ >= overlap_)
            running_ = false;
        std::copy(history_.begin() + hop_, history_.end(), history_.begin());
        writePosition_ = fftSize_ - hop_;
        ++frame;
    }
    starting_ = false;
}

void FFT::analyse(std::int32_t j) {
    const float* w = window();
    for (std::uint32_t n = 0; n < fftSize_; ++n)
        windowed_[n] = static_cast<double>(w[n]) * history_[n];
    transform().forward(windowed_.data(), spectrum_.data());

    float* magnitude = magnitudeOut[0][j];
    float* frequency = frequencyOut[0][j];
    const double scale = 2.0 / fftSize_;
    const double expected = fft_module::kTwoPi * hop_ / fftSize_;
    const double toHz = rate_ / fftSize_;
    const double hopsPerTurn = overlap_ / fft_module::kTwoPi;
    for (std::uint32_t k = 0; k < bins_; ++k) {
        // Z_k = a - i b; for bin 0 the imaginary place holds Nyquist.
        const double a = spectrum_[k];
        const double b = spectrum_[k + bins_];
        const double phase = std::atan2(-b, a);
        const double d = phase - previousPhase_[k] - k * expected;
        previousPhase_[k] = phase;
        const double e = d - fft_module::evenPiMultiple(d) * fft_module::kPi;
        magnitude[k] = static_cast<float>(scale * std::sqrt(a * a + b * b));
        frequency[k] = static_cast<float>((e * hopsPerTurn + k) * toHz);
    }
}

} // namespace kestro
