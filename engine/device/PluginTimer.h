#pragma once

#include "engine/device/Timer.h"

#include <atomic>

namespace kestro {

// The clock source of an instance whose layout has no host-device module.
// It produces no blocks; it only records that the instance runs. Starting
// and stopping each wait 250 ms (under the caller's play-state lock).
class PluginTimer : public Timer {
public:
    static constexpr unsigned kSettleMilliseconds = 250;

    PluginTimer() = default;

    // GUI thread. Stores the context, runs, waits; always true.
    bool startTimer(VorbelContext* context) override;
    // GUI thread. False at once when not running; otherwise stops and waits.
    bool stopTimer() override;
    bool isRunning() override { return running_.load(std::memory_order_acquire); }
    void destroy() override;

private:
    std::atomic<bool> running_{false};
};

} // namespace kestro
