/*
 * Converts audio between two sample rates channel by channel, so that pushes and pulls of
 * different lengths can meet in the middle. configure must succeed before samples flow: it sets up
 * the resampler and sizes the FIFOs. A push goes through resample, which compacts the channel's
 * FIFO and appends converted samples, or plain copies when the rates are equal; pull takes them
 * from the front. The two push methods share one scratch buffer, and the counters for lost and
 * missing samples add up over all channels.
 */
#include "engine/poly/RateConverter.h"

#include "platform/log/TraceLog.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

namespace kestro {

namespace {

// Room for the output of one push beyond what the rates promise: the
// resampler's phase makes a push give a few samples more or fewer.
constexpr std::size_t kSlack = 64;

} // namespace

RateConverter::~RateConverter() { release(); }

// Nulling the state lets this run repeatedly, as when configure calls it and the destructor does
// later.
void RateConverter::release() {
    if (state_)
        speex_resampler_destroy(state_);
    state_ = nullptr;
    fifos_.clear();
    scratch_.clear();
    latency_ = 0;
    shortfall_ = 0;
    dropped_ = 0;
}

void RateConverter::reset() {
    if (state_) {
        speex_resampler_reset_mem(state_);
        // Clearing the filter memory also undoes the earlier skip, so it is repeated to match the
        // silence refilled below.
        speex_resampler_skip_zeros(state_);
    }
    for (Fifo& fifo : fifos_) {
        std::fill_n(fifo.data.begin(), std::min(latency_, fifo.data.size()), 0.0f);
        fifo.read = 0;
        fifo.write = std::min(latency_, fifo.data.size());
    }
}

bool RateConverter::configure(std::uint32_t channels, std::uint32_t inRate, std::uint32_t outRate,
                              std::int32_t quality, std::size_t maxPush, std::size_t pullSize) {
    // Releasing first means that a refusal further down leaves no FIFOs, and ready() is then
    // false.
    release();
    if (channels == 0)
        return true;
    // A zero input rate must not get past here, since it divides the output estimate below.
    if (inRate == 0 || outRate == 0) {
        TraceLog::errorf("RateConverter: rates %u and %u refused", inRate, outRate);
        return false;
    }
    if (inRate != outRate) {
        int error = 0;
        state_ = speex_resampler_init(channels, inRate, outRate, quality, &error);
        if (!state_) {
            TraceLog::errorf("RateConverter: resampler %u Hz to %u Hz quality %d refused (%d)", inRate, outRate,
                             quality, error);
            return false;
        }
        speex_resampler_skip_zeros(state_);
        latency_ = static_cast<std::size_t>(speex_resampler_get_output_latency(state_));
    }
    // Rounded up, in 64 bits so that the product cannot wrap: 512 samples from 44100 to 48000 Hz
    // give 557.3, hence 558.
    const std::size_t produced = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(maxPush) * outRate + inRate - 1) / inRate);
    // With that 558 and a pull of 512, the room is 512 + 2 * (558 + 64) = 1756 samples plus the
    // latency.
    const std::size_t capacity = latency_ + pullSize + 2 * (produced + kSlack);
    scratch_.assign(maxPush, 0.0f);
    fifos_.resize(channels);
    for (Fifo& fifo : fifos_) {
        fifo.data.assign(capacity, 0.0f);
        fifo.read = 0;
        // The skipped filter delay, as leading silence.
        fifo.write = latency_;
    }
    return true;
}

// Moves unread samples to the front so that all free room lies in one piece behind write. With
// read 500 and write 700, 200 samples move and write becomes 200. The ranges may overlap, hence
// memmove.
void RateConverter::compact(Fifo& fifo) {
    if (fifo.read == 0)
        return;
    const std::size_t held = fifo.write - fifo.read;
    if (held)
        std::memmove(fifo.data.data(), fifo.data.data() + fifo.read, held * sizeof(float));
    fifo.read = 0;
    fifo.write = held;
}

void RateConverter::resample(std::uint32_t channel, const float* in, std::size_t count) {
    Fifo& fifo = fifos_[channel];
    compact(fifo);
    if (!state_) {
        const std::size_t room = fifo.data.size() - fifo.write;
        const std::size_t n = std::min(count, room);
        std::memcpy(fifo.data.data() + fifo.write, in, n * sizeof(float));
        fifo.write += n;
        // Unread samples are never overwritten; what does not fit is lost from the end of the
        // push.
        dropped_ += count - n;
        return;
    }
    // The resampler stops when the output room runs out, so it is called
    // until every input sample is consumed.
    while (count > 0) {
        // Both lengths go in as what is offered and come back as what was consumed and written.
        auto inLength = static_cast<spx_uint32_t>(count);
        auto outLength = static_cast<spx_uint32_t>(fifo.data.size() - fifo.write);
        speex_resampler_process_float(state_, channel, in, &inLength, fifo.data.data() + fifo.write, &outLength);
        fifo.write += outLength;
        in += inLength;
        count -= inLength;
        // No progress on either side means the loop would spin forever, so the remaining input is
        // counted as dropped.
        if (inLength == 0 && outLength == 0) {
            dropped_ += count;
            return;
        }
    }
}

void RateConverter::push(std::uint32_t channel, const Sample* in, std::size_t count) {
    if (channel >= fifos_.size() || !in)
        return;
    // scratch_ holds maxPush samples, so a longer push is cut to that, even when the samples
    // bypass it.
    count = std::min(count, scratch_.size());
    if constexpr (sizeof(Sample) == sizeof(float)) {
        resample(channel, reinterpret_cast<const float*>(in), count);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            scratch_[i] = static_cast<float>(in[i]);
        resample(channel, scratch_.data(), count);
    }
}

void RateConverter::pushRepeated(std::uint32_t channel, Sample value, std::size_t count) {
    if (channel >= fifos_.size())
        return;
    count = std::min(count, scratch_.size());
    std::fill_n(scratch_.begin(), count, static_cast<float>(value));
    resample(channel, scratch_.data(), count);
}

void RateConverter::pull(std::uint32_t channel, Sample* out, std::size_t count) {
    if (!out)
        return;
    if (channel >= fifos_.size()) {
        std::fill_n(out, count, Sample(0));
        return;
    }
    Fifo& fifo = fifos_[channel];
    const std::size_t n = std::min(count, fifo.write - fifo.read);
    const float* from = fifo.data.data() + fifo.read;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(from[i]);
    // Only the read index moves here; the space is regained when the next push compacts the FIFO.
    fifo.read += n;
    if (n < count) {
        std::fill(out + n, out + count, Sample(0));
        // Two channels that each lack 10 samples add 20.
        shortfall_ += count - n;
    }
}

} // namespace kestro
