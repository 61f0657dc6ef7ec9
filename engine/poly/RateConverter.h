#pragma once

#include "engine/core/Sample.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace kestro {

// A stream of samples converted from one rate to another, channel by
// channel, through the speexdsp resampler and a FIFO per channel. The
// writer pushes whatever it has; the reader pulls a fixed count. Every
// pushed sample is consumed and every produced sample kept until pulled,
// so the stream stays continuous across blocks of any length.
//
// The resampler skips its initial zeros, and each FIFO starts with the
// filter's delay in zeros instead: the stream is delayed by exactly that
// many output samples (latency()) and a reader that pulls what the rates
// promise never runs short. Should it run short anyway, the missing samples
// are silence. Equal rates skip the resampler (no delay).
//
// configure and release on the GUI thread while the render thread is kept
// out; push and pull on the render thread, without allocating or locking.
class RateConverter {
public:
    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Rates in Hz, quality 0..10. maxPush is the most samples one push
    // gives, pullSize what one pull takes. False, with a log line, when the
    // resampler refuses; the converter then holds nothing.
    bool configure(std::uint32_t channels, std::uint32_t inRate, std::uint32_t outRate, std::int32_t quality,
                   std::size_t maxPush, std::size_t pullSize);
    void release();
    // The render thread kept out: the stream starts again as configure left
    // it, nothing of what was pushed before held; nothing is allocated.
    void reset();
    bool ready() const { return !fifos_.empty(); }

    // Render thread. count must not exceed maxPush.
    void push(std::uint32_t channel, const Sample* in, std::size_t count);
    // count copies of value.
    void pushRepeated(std::uint32_t channel, Sample value, std::size_t count);
    // Render thread. count samples; silence for what the FIFO lacks.
    void pull(std::uint32_t channel, Sample* out, std::size_t count);

    // Output samples of delay the stream carries.
    std::size_t latency() const { return latency_; }
    // Samples pulled that had to be silence (after the initial delay).
    std::size_t shortfall() const { return shortfall_; }
    // Pushed samples the FIFO had no room for.
    std::size_t dropped() const { return dropped_; }

private:
    struct Fifo {
        std::vector<float> data;
        std::size_t read = 0;
        std::size_t write = 0;
    };

    void resample(std::uint32_t channel, const float* in, std::size_t count);
    void compact(Fifo& fifo);

    SpeexResamplerState_* state_ = nullptr;
    std::vector<Fifo> fifos_;
    std::vector<float> scratch_;  // one push converted to single precision
    std::size_t latency_ = 0;
    std::size_t shortfall_ = 0;
    std::size_t dropped_ = 0;
};

} // namespace kestro
