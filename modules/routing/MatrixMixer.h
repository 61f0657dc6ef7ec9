#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// N inputs mixed into N outputs (mono, or N stereo pairs with one gain per
// pair) through an N x N matrix of gain parameters, each change of a gain
// smoothed by its own linear ramp from the gain in use.
//
// Parameter changes publish a cross-point's target and ask for a ramp; the
// render thread alone owns the gains in use and the ramps.
class MatrixMixer : public KitModule {
public:
    static constexpr double kMaxGain = 3.1622776601683795;

    MatrixMixer(std::uint32_t count, bool stereo);

    // N: the matrix has N x N gains, gain (i, o) being parameter i * N + o.
    std::uint32_t size() const { return count_; }

    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;
    void processSample() override;

private:
    struct CrossPoint {
        std::atomic<double> target{0.0};
        std::atomic<bool> restart{false};
        // Render thread.
        double current = 0.0;
        double step = 0.0;
        double end = 0.0;  // the target the running ramp started for
        std::int32_t remaining = 0;
        bool ramping = false;
    };

    // Render thread: picks up requested ramps.
    void startRequestedRamps();
    template <class Mix>
    void runCrossPoint(CrossPoint& point, std::int32_t frames, Mix&& mix);

    const std::uint32_t count_;
    const bool stereo_;
    std::unique_ptr<CrossPoint[]> points_;  // [input * N + output]
    std::atomic<bool> fromSilence_{false};
    std::int32_t rampLength_ = 1;
};

} // namespace kestro
