#pragma once

#include "engine/core/Sample.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace kestro {

// Per-output gains that move linearly to new targets over R samples,
// R = ceil(rate x 256 / 44100), so that a change never clicks. Targets are
// written from any thread; everything else belongs to the render thread. A
// new target during a ramp restarts a full ramp from the gains reached. A
// ramp ends on the targets it started for: one published while it runs
// (even in its last block) is the next ramp's, not a jump at its end. A
// gain that is not a number jumps to its next target. A gain of exactly 0
// sends nothing: an infinity or a NaN on the input stays off that output
// instead of becoming NaN through 0 x inf.
template <std::size_t Outputs>
class GainRamp {
public:
    static constexpr double kRampSeconds = 0.005804988662131519;  // 256 / 44100

    // Processing held off: a running ramp ends on its targets at the next
    // block.
    void setRate(double sampleRate) {
        length_ = static_cast<std::uint32_t>(std::ceil(sampleRate * kRampSeconds));
        remaining_ = 0;
    }
    // Any thread.
    void setTargets(const std::array<double, Outputs>& targets) {
        for (std::size_t k = 0; k < Outputs; ++k)
            target_[k].store(targets[k], std::memory_order_relaxed);
        startRequested_.store(true, std::memory_order_release);
    }
    std::uint32_t length() const { return length_; }
    double current(std::size_t k) const { return current_[k]; }

    // Render thread: the ramped part of n samples. Calls each(i) for the
    // samples that use the gains of a running ramp (current(k) as they are
    // before the sample), then moves them on; returns the first sample that
    // takes the constant gains, n when the ramp goes on past the block.
    template <class Each>
    std::int32_t runRamp(std::int32_t n, Each&& each) {
        begin();
        if (!running_)
            return 0;
        const std::int32_t ramped =
            static_cast<std::int32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(n), remaining_));
        for (std::int32_t i = 0; i < ramped; ++i) {
            each(i);
            for (std::size_t k = 0; k < Outputs; ++k)
                current_[k] += increment_[k];
        }
        remaining_ -= static_cast<std::uint32_t>(ramped);
        if (remaining_ != 0)
            return n;
        settle();
        return ramped;
    }

    // Render thread: out[k][i] = in[i] x gain k, for n samples.
    void process(const Sample* in, Sample* const* out, std::int32_t n) {
        const std::int32_t from = runRamp(n, [&](std::int32_t i) {
            for (std::size_t k = 0; k < Outputs; ++k)
                out[k][i] = scaled(in[i], current_[k]);
        });
        for (std::size_t k = 0; k < Outputs; ++k) {
            const double g = current_[k];
            Sample* o = out[k];
            if (g == 0.0) {
                std::fill(o + from, o + n, Sample(0));
                continue;
            }
            for (std::int32_t j = from; j < n; ++j)
                o[j] = static_cast<Sample>(in[j] * g);
        }
    }

    // Render thread, one-sample form.
    void processSample(Sample in, Sample* out) {
        auto apply = [&](std::int32_t) {
            for (std::size_t k = 0; k < Outputs; ++k)
                out[k] = scaled(in, current_[k]);
        };
        if (runRamp(1, apply) == 0)
            apply(0);
    }

private:
    static Sample scaled(double x, double gain) { return gain == 0.0 ? Sample(0) : static_cast<Sample>(x * gain); }
    void begin() {
        if (!startRequested_.load(std::memory_order_relaxed) ||
            !startRequested_.exchange(false, std::memory_order_acquire))
            return;
        running_ = true;
        remaining_ = length_;
        const double d = length_ > 0 ? 1.0 / length_ : 1.0;
        for (std::size_t k = 0; k < Outputs; ++k) {
            end_[k] = target_[k].load(std::memory_order_relaxed);
            // A gain left at NaN by a target that was one has nowhere to
            // ramp from: it takes the new target at once, or every later
            // ramp would stay NaN while the targets keep changing.
            if (!std::isfinite(current_[k]))
                current_[k] = end_[k];
            increment_[k] = (end_[k] - current_[k]) * d;
        }
    }
    void settle() {
        running_ = false;
        for (std::size_t k = 0; k < Outputs; ++k) {
            increment_[k] = 0.0;
            current_[k] = end_[k];
        }
    }

    std::array<std::atomic<double>, Outputs> target_{};
    std::array<double, Outputs> current_{};
    std::array<double, Outputs> increment_{};
    std::array<double, Outputs> end_{};
    std::uint32_t length_ = 256;
    std::uint32_t remaining_ = 0;
    bool running_ = false;
    std::atomic<bool> startRequested_{false};
};

} // namespace kestro
