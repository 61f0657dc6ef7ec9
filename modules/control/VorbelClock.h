#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/sync/MusicalTime.h"
#include "engine/module/ClockRegistration.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

// Shows the time processed since it was made or reset ("Time",
// "%H:%M:%S" with hours not wrapped) and the bar.beat.tick of its sync
// source ("Musical Time"). After each block the render thread counts the
// samples and computes the position; the non-GUI idle tick writes the texts
// into the two parameters when they changed. "Reset clock" zeroes the count.
//
// The render thread publishes bar, beat and tick as one word, so the idle
// side always formats a complete text and the render thread never waits.
//
// Type identifier "com.kestro.Clock", display name "Clock".
class VorbelClock : public KitModule, public ClockListener, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { TimeId = 0, MusicalTimeId = 1, ResetId = 2 };

    VorbelClock();
    ~VorbelClock() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override {}
    // Render thread, after each block.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // Non-GUI idle tick.
    void onNonGuiIdle() override;

    // "%H:%M:%S" of whole seconds, hours at least two digits.
    static std::string timeText(std::int64_t seconds);
    // The render side's musical time (tests).
    const MusicalTime& musicalTime() const { return musical_; }
    std::int64_t sampleCount() const { return samples_.load(std::memory_order_relaxed); }

private:
    void publish();
    void setText(std::int32_t id, const std::string& text);

    std::atomic<std::int64_t> samples_{0};
    std::int64_t shownSeconds_ = 0;
    MusicalTime musical_;
    std::atomic<std::uint64_t> publishedTime_{0};  // bar << 32 | beat << 16 | tick
    std::atomic<double> publishedPosition_{0.0};
    double shownPosition_ = 0.0;
    ClockRegistration registration_;
    NonGuiIdleRegistration idle_;
};

} // namespace kestro
