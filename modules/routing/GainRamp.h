#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kestro {

// A set of gains taken from parameters that never jump: every change of the
// targets restarts a linear ramp from the gains in use, over
// ceil(rate x 256 / 44100) samples. Targets are published by any thread
// (setTarget, then requestRamp); the render thread alone owns the gains in
// use and the ramp, so a change never races the ramp it restarts. A ramp
// ends on the targets it started for: one published while it runs is the
// next ramp's, not a jump at its end.
class GainRamp {
public:
    explicit GainRamp(std::size_t count)
        : count_(count), target_(new std::atomic<double>[count]), current_(new double[count]()),
          step_(new double[count]()), end_(new double[count]()) {
        for (std::size_t i = 0; i < count; ++i)
            target_[i].store(0.0, std::memory_order_relaxed);
    }

    static std::int32_t rampLength(double sampleRate) {
        return static_cast<std::int32_t>(std::ceil(sampleRate * 0.005804988662131519));
    }

    // Off the render thread (initDSP): everything at 0, nothing running.
    void reset(double sampleRate) {
        for (std::size_t i = 0; i < count_; ++i) {
            target_[i].store(0.0, std::memory_order_relaxed);
            current_[i] = 0.0;
            step_[i] = 0.0;
            end_[i] = 0.0;
        }
        ramping_ = false;
        setLength(sampleRate);
    }
    // Off the render thread (a new audio context): a running ramp ends at
    // its targets at the next step; a requested one starts with the new length.
    void setLength(double sampleRate) {
        length_ = std::max(1, rampLength(sampleRate));
        remaining_ = 0;
    }

    // Any thread.
    void setTarget(std::size_t i, double gain) { target_[i].store(gain, std::memory_order_relaxed); }
    double target(std::size_t i) const { return target_[i].load(std::memory_order_relaxed); }
    void requestRamp() { restart_.store(true, std::memory_order_release); }

    // Render thread: the gains in use.
    const double* gains() const { return current_.get(); }
    std::size_t count() const { return count_; }

    // Render thread: calls mix(k, gains) for samples 0 .. frames - 1 with the
    // gains each sample uses; frames = 1 is the one-sample form.
    template <class Mix>
    void run(std::int32_t frames, Mix&& mix) {
        if (restart_.exchange(false, std::memory_order_acquire)) {
            ramping_ = true;
            remaining_ = length_;
            const double inverse = 1.0 / length_;
            for (std::size_t i = 0; i < count_; ++i) {
                end_[i] = target(i);
                step_[i] = (end_[i] - current_[i]) * inverse;
            }
        }
        std::int32_t k = 0;
        if (ramping_) {
            const std::int32_t n = std::min(frames, remaining_);
            remaining_ -= n;
            for (; k < n; ++k) {
                mix(k, current_.get());
                for (std::size_t i = 0; i < count_; ++i)
                    current_[i] += step_[i];
            }
            if (remaining_ > 0)
                return;
            ramping_ = false;
            for (std::size_t i = 0; i < count_; ++i) {
                step_[i] = 0.0;
                current_[i] = end_[i];
            }
        }
        for (; k < frames; ++k)
            mix(k, current_.get());
    }

private:
    std::size_t count_;
    std::unique_ptr<std::atomic<double>[]> target_;
    std::unique_ptr<double[]> current_;
    std::unique_ptr<double[]> step_;
    std::unique_ptr<double[]> end_;
    std::atomic<bool> restart_{false};
    bool ramping_ = false;
    std::int32_t length_ = 1;
    std::int32_t remaining_ = 0;
};

} // namespace kestro
