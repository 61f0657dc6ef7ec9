#pragma once

#include "engine/core/Sample.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace kestro {

// Per-output gains that move linearly to new targets over R samples,
// R = ceil(rate x 256 / 44100), so that a change never clicks. Targets and
// the two flags are written from any thread; everything else belongs to the
// render thread. A new target during a ramp restarts a full ramp from the
// gains reached.
template <std::size_t Outputs>
class GainRamp {
public:
    static constexpr double kRampSeconds = 0.005804988662131519;  // 256 / 44100

    // Processing held off.
    void setRate(double sampleRate) {
        length_ = static_cast<std::uint32_t>(std::ceil(sampleRate * kRampSeconds));
        remaining_ = 0;
    }
    // Any thread.
    void setTargets(const std::array<double, Outputs>& targets) {
        for (std::size_t k = 0; k < Outputs; ++k)
            target_[k].store(targets[k], std::memory_order_relaxed);
        startRequested_.store(true, std::memory_order_relaxed);
        active_.store(true, std::memory_order_release);
    }
    std::uint32_t length() const { return length_; }
    double current(std::size_t k) const { return current_[k]; }

    // Render thread: out[k][i] = in[i] x gain k, for n samples.
    void process(const Sample* in, Sample* const* out, std::int32_t n) {
        std::int32_t i = 0;
        if (active_.load(std::memory_order_acquire)) {
            begin();
            const std::int32_t ramped = static_cast<std::int32_t>(std::min<std::uint32_t>(
                static_cast<std::uint32_t>(n), remaining_));
            for (; i < ramped; ++i)
                for (std::size_t k = 0; k < Outputs; ++k) {
                    out[k][i] = static_cast<Sample>(in[i] * current_[k]);
                    current_[k] += increment_[k];
                }
            remaining_ -= static_cast<std::uint32_t>(ramped);
            if (remaining_ == 0)
                settle();
            else
                return;
        }
        for (std::size_t k = 0; k < Outputs; ++k) {
            const double g = current_[k];
            Sample* o = out[k];
            for (std::int32_t j = i; j < n; ++j)
                o[j] = static_cast<Sample>(in[j] * g);
        }
    }

    // Render thread, one-sample form.
    void processSample(Sample in, Sample* out) {
        if (!active_.load(std::memory_order_acquire)) {
            for (std::size_t k = 0; k < Outputs; ++k)
                out[k] = static_cast<Sample>(in * current_[k]);
            return;
        }
        begin();
        const std::uint32_t r = remaining_;
        remaining_ = r == 0 ? 0 : r - 1;
        if (r != 0)
            for (std::size_t k = 0; k < Outputs; ++k) {
                out[k] = static_cast<Sample>(in * current_[k]);
                current_[k] += increment_[k];
            }
        if (r <= 1) {
            settle();
            if (r == 0)
                for (std::size_t k = 0; k < Outputs; ++k)
                    out[k] = static_cast<Sample>(in * current_[k]);
        }
    }

private:
    void begin() {
        if (!startRequested_.exchange(false, std::memory_order_relaxed))
            return;
        remaining_ = length_;
        const double d = length_ > 0 ? 1.0 / length_ : 1.0;
        for (std::size_t k = 0; k < Outputs; ++k)
            increment_[k] = (target_[k].load(std::memory_order_relaxed) - current_[k]) * d;
    }
    void settle() {
        active_.store(false, std::memory_order_relaxed);
        for (std::size_t k = 0; k < Outputs; ++k) {
            increment_[k] = 0.0;
            current_[k] = target_[k].load(std::memory_order_relaxed);
        }
    }

    std::array<std::atomic<double>, Outputs> target_{};
    std::array<double, Outputs> current_{};
    std::array<double, Outputs> increment_{};
    std::uint32_t length_ = 256;
    std::uint32_t remaining_ = 0;
    std::atomic<bool> active_{false};
    std::atomic<bool> startRequested_{false};
};

} // namespace kestro
