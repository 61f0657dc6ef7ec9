#pragma once

#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// DIN-sync style signals from the followed sync source: a pulse train on a
// grid of note values and a gate that is high while the source plays. The
// lengths the render thread finds reach their parameters on the idle tick.
class SyncToDINSync : public KitModule, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { PulseAtId = 0, MaxLengthId = 1, OverrideId = 2, UserLengthId = 3 };
    enum Outputs : std::uint32_t { PulseOut, GateOut };

    SyncToDINSync();
    ~SyncToDINSync() override;

    // GUI thread.
    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Non-GUI idle thread: shows the maximum length and a lowered user length.
    void onNonGuiIdle() override;
    // Render thread.
    void process() override;

    std::int32_t maximumLength() const { return maxLength_; }

private:
    // The length of the stretch in progress: a pulse may be shortened by the
    // user, a rest always runs to the half period.
    std::int32_t lengthOf(bool pulse) const;
    void fill(std::int32_t from, std::int32_t to, double value);
    static std::int32_t userLengthSamples(double length);
    void updateMaximumLength(double quarterNotesPerSample);

    // Written by parameter changes, read by the render thread.
    std::atomic<double> period_{1.0};       // quarter notes per pulse
    std::atomic<bool> override_{false};
    std::atomic<std::int32_t> userLength_{0};
    std::atomic<bool> restartCount_{false};  // a shorter length was set

    // Written by the render thread, shown by the idle tick.
    std::atomic<std::int32_t> foundMaxLength_{0};
    std::atomic<bool> userLengthLowered_{false};
    std::int32_t shownMaxLength_ = 0;  // idle tick only
    NonGuiIdleRegistration idle_{this};

    // Render thread only.
    std::int32_t maxLength_ = 0;
    std::int32_t userInForce_ = 0;
    double current_ = 0.0;
    std::int32_t count_ = 0;
    bool finished_ = false;
    bool inPulse_ = false;
};

} // namespace kestro
