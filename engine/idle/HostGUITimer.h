#pragma once

#include "engine/idle/GuiIdleGroup.h"
#include "engine/idle/MainLoopTimer.h"
#include "engine/idle/NonGuiIdleGroup.h"
#include "engine/idle/RateLimiter.h"

#include <memory>

namespace kestro {

// The process-wide driver of idle work on the host's main thread. Every
// timer call ticks the process-wide GUI group (at most kGuiRate times a
// second; its extra listener is the application object) and, at most
// kNonGuiRate times a second, dispatches the process-wide non-GUI group.
//
// Created empty on first use; setUp makes the groups. A MainLoopTimer on the
// host's main loop calls onTimer every 20 ms; tests, which do not run that
// loop, call onTimer (or onTimerAt with their own time).
//
// Main thread only, except instance()/exists(), which any thread may call.
class HostGUITimer {
public:
    static constexpr double kTimerIntervalSeconds = 0.02;
    static constexpr double kGuiRate = 15.0;
    static constexpr double kNonGuiRate = 10.0;

    static HostGUITimer& instance();
    static bool exists();
    // Application shutdown and tests: deletes the singleton (see ~HostGUITimer).
    static void release();

    HostGUITimer(const HostGUITimer&) = delete;
    HostGUITimer& operator=(const HostGUITimer&) = delete;

    // Start-up: makes the GUI group, the non-GUI group and the non-GUI
    // limiter, starting at the current host time. Parts made already are
    // kept, with their listeners.
    void setUp();
    void setUpAt(double nowSeconds);

    // Takes the main-loop timer that calls onTimer; it is destroyed first
    // when the singleton goes.
    void installTimer(std::unique_ptr<MainLoopTimer> timer);
    bool hasTimer() const { return timer_ != nullptr; }

    // One timer call. Groups that do not exist are skipped.
    void onTimer();
    void onTimerAt(double nowSeconds);

    // Null before setUp.
    GuiIdleGroup* guiGroup() const { return guiGroup_.get(); }
    NonGuiIdleGroup* nonGuiGroup() const { return nonGuiGroup_.get(); }

    // Join or leave the GUI group; nothing happens (false) before setUp.
    void addListener(GuiIdleListener* listener);
    bool removeListener(GuiIdleListener* listener);

private:
    HostGUITimer() = default;
    // Takes the timer off the loop, then deletes the groups (without calling
    // their listeners) and the limiter.
    ~HostGUITimer();

    std::unique_ptr<GuiIdleGroup> guiGroup_;
    std::unique_ptr<NonGuiIdleGroup> nonGuiGroup_;
    std::unique_ptr<MainLoopTimer> timer_;
    std::unique_ptr<RateLimiter> nonGuiLimiter_;
};

} // namespace kestro
