/*
 * Implements a clock source that is no more than a flag: starting and stopping flip it and then
 * block the calling thread for the settle time.
 */
#include "engine/device/PluginTimer.h"

#include "platform/log/TraceLog.h"

#include <chrono>
#include <thread>

namespace kestro {

bool PluginTimer::startTimer(VorbelContext* context) {
    setContext(context);
    TraceLog::info("PluginTimer::startTimer in");
    running_.store(true, std::memory_order_release);
    TraceLog::info("PluginTimer::startTimer out");
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMilliseconds));
    return true;
}

bool PluginTimer::stopTimer() {
    if (!running_.load(std::memory_order_acquire))
        return false;
    running_.store(false, std::memory_order_release);
    TraceLog::info("PluginTimer stopped!");
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMilliseconds));
    return true;
}

// The object must have been created with new, and no member may be used afterwards.
void PluginTimer::destroy() { delete this; }

} // namespace kestro
