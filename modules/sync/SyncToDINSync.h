#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// DIN-sync style signals from the followed sync source: a pulse train on a
// grid of note values and a gate that is high while the source plays.
class SyncToDINSync : public KitModule {
public:
    enum ParameterIds : std::int32_t { PulseAtId = 0, MaxLengthId = 1, OverrideId = 2, UserLengthId = 3 };
    enum Outputs : std::uint32_t { PulseOut, GateOut };

    SyncToDINSync();

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

    std::int32_t maximumLength() const { return maxLength_; }

private:
    // The length of the stretch in progress: a pulse may be shortened by the
    // user, a rest always runs to the half period.
    std::int32_t lengthOf(bool pulse) const;
    void fill(std::int32_t from, std::int32_t to, double value);
    void updateMaximumLength(double quarterNotesPerSample);

    // Written by parameter changes, read by the render thread.
    std::atomic<double> period_{1.0};       // quarter notes per pulse
    std::atomic<bool> override_{false};
    std::atomic<std::int32_t> userLength_{0};
    std::atomic<bool> restartCount_{false};  // a shorter length was set

    // Render thread only.
    std::int32_t maxLength_ = 0;
    std::int32_t userInForce_ = 0;
    double current_ = 0.0;
    std::int32_t count_ = 0;
    bool finished_ = false;
    bool inPulse_ = false;
};

} // namespace kestro
