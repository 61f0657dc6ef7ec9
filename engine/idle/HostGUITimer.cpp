/*
 * Runs periodic idle work from one process-wide object, created on first use and deleted by
 * release(). setUp builds the two groups and the second one's limiter; before that, a tick only
 * drains log lines. Each tick passes one time to both rate limits, so the groups fire
 * independently.
 */
#include "engine/idle/HostGUITimer.h"

#include "platform/log/TraceLog.h"

#include <atomic>
#include <mutex>

namespace kestro {

namespace {
std::atomic<HostGUITimer*> theTimer{nullptr};
std::mutex creation;
} // namespace

HostGUITimer& HostGUITimer::instance() {
    HostGUITimer* timer = theTimer.load(std::memory_order_acquire);
    if (timer)
        return *timer;
    std::lock_guard<std::mutex> lock(creation);
    // Another thread may have created it before this one got the lock; the mutex already orders
    // this load, so relaxed is enough.
    timer = theTimer.load(std::memory_order_relaxed);
    if (!timer) {
        timer = new HostGUITimer();
        theTimer.store(timer, std::memory_order_release);
    }
    return *timer;
}

bool HostGUITimer::exists() { return theTimer.load(std::memory_order_acquire) != nullptr; }

// The destructor runs under the lock with the pointer already null, so nothing destroyed here may
// call instance(): it would lock the same mutex again.
void HostGUITimer::release() {
    std::lock_guard<std::mutex> lock(creation);
    delete theTimer.exchange(nullptr, std::memory_order_acq_rel);
}

HostGUITimer::~HostGUITimer() {
    // The timer goes before the groups that onTimer uses.
    timer_.reset();
    guiGroup_.reset();
    nonGuiGroup_.reset();
    nonGuiLimiter_.reset();
}

void HostGUITimer::setUp() { setUpAt(RateLimiter::hostSeconds()); }

void HostGUITimer::setUpAt(double nowSeconds) {
    // A second start-up must not drop the listeners already registered.
    if (!guiGroup_)
        guiGroup_ = std::make_unique<GuiIdleGroup>(kGuiRate, nowSeconds);
    if (!nonGuiGroup_)
        nonGuiGroup_ = std::make_unique<NonGuiIdleGroup>();
    if (!nonGuiLimiter_)
        nonGuiLimiter_ = std::make_unique<RateLimiter>(kNonGuiRate, nowSeconds);
}

void HostGUITimer::installTimer(std::unique_ptr<MainLoopTimer> timer) { timer_ = std::move(timer); }

void HostGUITimer::onTimer() { onTimerAt(RateLimiter::hostSeconds()); }

void HostGUITimer::onTimerAt(double nowSeconds) {
    // The render threads' log lines reach the file here, never from the
    // render thread itself.
    TraceLog::drainRenderLines();
    if (guiGroup_)
        guiGroup_->tickAt(nowSeconds);
    if (nonGuiLimiter_ && nonGuiLimiter_->updateAt(nowSeconds) && nonGuiGroup_)
        nonGuiGroup_->dispatch();
}

void HostGUITimer::addListener(GuiIdleListener* listener) {
    // Before setUp the listener is dropped, not queued.
    if (guiGroup_)
        guiGroup_->addListener(listener);
}

bool HostGUITimer::removeListener(GuiIdleListener* listener) {
    return guiGroup_ && guiGroup_->removeListener(listener);
}

} // namespace kestro
