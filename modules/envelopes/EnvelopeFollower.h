#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Envelope Follower": follows |x| with the attack coefficient while rising
// and the release coefficient otherwise (times in ms to reach 1 %); output 1
// is an activity gate, on above 0.0001.
class EnvelopeFollower : public KitModule {
public:
    enum ParameterIds : std::int32_t { AttackId = 0, ReleaseId = 1 };
    enum Outputs : std::uint32_t { EnvelopeOut, ActivityOut };

    // GUI thread.
    EnvelopeFollower();
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void dspInfoChanged() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

    double attackCoefficient() const { return attack_.load(std::memory_order_relaxed); }
    double releaseCoefficient() const { return release_.load(std::memory_order_relaxed); }

private:
    void updateCoefficients(std::int32_t id);
    double step(double x);

    std::atomic<double> attack_{0.0};
    std::atomic<double> release_{0.0};
    double state_ = 0.0;
};

} // namespace kestro
