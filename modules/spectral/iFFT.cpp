/*
 * Turns frames of per-bin magnitude and frequency back into audio. frameTick() only sets flags and
 * positions at hop boundaries; process() does the work, passing each frame due through
 * buildSpectrum(), the inverse transform and overlapAdd(), and then copies one block out of ring_.
 * Phases and accumulator carry over from frame to frame, so frames must be synthesised in order.
 * Writer and reader step through ring_ separately, and both return to its start on sample times
 * divisible by the transform length.
 */
#include "modules/spectral/iFFT.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace ifft_module {

constexpr double kTwoPi = 6.283185307179586;

} // namespace ifft_module
} // namespace

iFFT::iFFT()
    : FrameClockModule({.typeId = "com.kestro.iFFT", .typeName = "iFFT",
                        .ports = {.sampleOut = 1, .magnitudeIn = 1, .frequencyIn = 1}}) {}

void iFFT::allocate() {
    spectrum_.assign(fftSize_, 0.0);
    phase_.assign(bins_, 0.0);
    magnitude_.assign(bins_, 0.0f);
    frequency_.assign(bins_, 0.0f);
    timeFrame_.assign(fftSize_, 0.0);
    accumulator_.assign(2 * static_cast<std::size_t>(fftSize_), 0.0);
    ring_.assign(fftSize_, 0.0);
}

// spectrum_, magnitude_ and frequency_ need no reset, because synthesise() refills them before the
// transform reads them.
void iFFT::clear() {
    std::fill(phase_.begin(), phase_.end(), 0.0);
    std::fill(accumulator_.begin(), accumulator_.end(), 0.0);
    std::fill(ring_.begin(), ring_.end(), 0.0);
    std::fill(timeFrame_.begin(), timeFrame_.end(), 0.0);
    readPosition_ = 0;
    writePosition_ = 0;
    frameCount_ = 0;
    running_ = false;
    starting_ = false;
    hopDue_ = false;
}

void iFFT::frameTick(std::uint64_t sampleTime) {
    // Only a multiple of N starts the module; each later one realigns the ring but leaves phases
    // and accumulator alone, so partials run on. With N = 1024 and H = 256, time 256 is ignored
    // while stopped; after a start at 1024, times 1280, 1536 and 1792 are plain hops.
    if (sampleTime % fftSize_ == 0) {
        starting_ = true;
        running_ = true;
        hopDue_ = true;
        frameCount_ = 0;
        readPosition_ = 0;
        writePosition_ = 0;
    } else if (sampleTime % hop_ == 0 && running_) {
        hopDue_ = true;
    }
}

void iFFT::process() {
    markProcessed();
    Sample* out = sampleOut[SignalOut];
    const std::int32_t n = dspInfo->bufferSize;
    if (ring_.size() != fftSize_ || !hasTransform()) {
        std::fill(out, out + n, Sample(0));
        return;
    }
    if ((starting_ || running_) && hopDue_) {
        const std::int32_t frames = framesThisBlock();
        for (std::int32_t i = 0; i < frames; ++i)
            synthesise(i);
    }
    hopDue_ = false;
    starting_ = false;

    // Reading does not clear: without new frames the ring repeats.
    for (std::int32_t i = 0; i < n; ++i) {
        if (readPosition_ >= fftSize_)
            readPosition_ = 0;
        out[i] = static_cast<Sample>(ring_[readPosition_++]);
    }
}

void iFFT::synthesise(std::int32_t i) {
    std::copy_n(magnitudeIn[0][i], bins_, magnitude_.data());
    std::copy_n(frequencyIn[0][i], bins_, frequency_.data());
    ++frameCount_;
    buildSpectrum();
    transform().backward(spectrum_.data(), timeFrame_.data());
    overlapAdd();
    if (frameCount_ >= overlap_) {
        writePosition_ = 0;
        frameCount_ = 0;
    }
}

void iFFT::buildSpectrum() {
    const double bw = rate_ / fftSize_;
    const double expected = ifft_module::kTwoPi * hop_ / fftSize_;
    // Radians per hop for each Hz away from the bin centre. At 48000 Hz with N = 1024, H = 256 and
    // overlap 4, bins lie 46.875 Hz apart, and bin 1 measured at 58.59375 Hz advances by pi/2 +
    // pi/8.
    const double perHz = ifft_module::kTwoPi / overlap_ / bw;
    const float n = static_cast<float>(fftSize_);
    for (std::uint32_t k = 0; k < bins_; ++k) {
        const float f = frequency_[k];
        const float m = magnitude_[k];
        // 0 Hz above bin 0 means "no partial"; a value that is not finite
        // is silent too and leaves the phase alone.
        const bool silent = !std::isfinite(f) || !std::isfinite(m) || (k > 0 && f == 0.0f);
        if (silent) {
            spectrum_[k] = 0.0;
            spectrum_[k + bins_] = 0.0;
            continue;
        }
        double& phase = phase_[k];
        phase += k * expected + (static_cast<double>(f) - k * bw) * perHz;
        // Kept within a turn: one frame far beyond the rate would leave a
        // phase so large that later frames' advances vanish in its rounding.
        phase = std::isfinite(phase) ? std::remainder(phase, ifft_module::kTwoPi) : 0.0;
        const double a = static_cast<double>(n * m);
        // Real parts fill the first bins_ slots, imaginary parts the next bins_.
        spectrum_[k] = a * std::cos(phase);
        spectrum_[k + bins_] = -(a * std::sin(phase));
    }
}

void iFFT::overlapAdd() {
    const float* w = window();
    const double g = static_cast<double>(static_cast<float>(2.0 / overlap_));
    // Cancels the factor N that buildSpectrum() put into the amplitudes.
    const double inverseN = 1.0 / fftSize_;
    for (std::uint32_t n = 0; n < fftSize_; ++n)
        accumulator_[n] += g * (timeFrame_[n] * inverseN) * static_cast<double>(w[n]);
    if (writePosition_ + hop_ > fftSize_)
        writePosition_ = 0;
    // These H samples are finished: the shift below moves them out before the next frame is added.
    std::copy_n(accumulator_.begin(), hop_, ring_.begin() + writePosition_);
    writePosition_ += hop_;
    // Shift by H; zeros come in from the upper half.
    std::copy(accumulator_.begin() + hop_, accumulator_.end(), accumulator_.begin());
    std::fill(accumulator_.end() - hop_, accumulator_.end(), 0.0);
}

} // namespace kestro
