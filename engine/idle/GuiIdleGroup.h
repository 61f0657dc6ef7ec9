#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/idle/RateLimiter.h"

#include <cstddef>
#include <vector>

namespace kestro {

// An ordered list of GUI idle listeners ticked at most `rate` times a
// second. Listeners are not owned; one may be registered more than once and
// is then called once per entry. The extra listener, when set, is called
// before the list on every fire.
//
// GUI thread only; nothing here locks. Listeners may be removed while the
// group is ticking them (an editor panel that closes from its own OnIdle):
// a removed entry is not called again, the others are called once each.
// Listeners added during a tick are first called on the next fire. A
// listener that throws is logged and the others are still called.
class GuiIdleGroup {
public:
    // Starts its limiter at the current host time.
    explicit GuiIdleGroup(double ratePerSecond);
    GuiIdleGroup(double ratePerSecond, double startSeconds);
    // Forgets the listeners without calling them.
    ~GuiIdleGroup();

    GuiIdleGroup(const GuiIdleGroup&) = delete;
    GuiIdleGroup& operator=(const GuiIdleGroup&) = delete;

    // Appends; null is ignored.
    void addListener(GuiIdleListener* listener);
    // Removes the first entry, keeping the order of the others; false for
    // null or a listener that is not registered.
    bool removeListener(GuiIdleListener* listener);

    // Not owned; null for none.
    void setExtraListener(GuiIdleListener* listener) { extraListener_ = listener; }
    GuiIdleListener* extraListener() const { return extraListener_; }

    // Updates the limiter; when it fires, calls the extra listener and then
    // every entry in order with the accumulated time in milliseconds.
    void tick();
    void tickAt(double nowSeconds);

    std::size_t listenerCount() const { return listeners_.size(); }
    const RateLimiter& limiter() const { return limiter_; }

private:
    // The part of the list a running tick still has to call. Ticks may nest
    // (a modal dialog ticking the group from a listener), so each keeps its
    // own record on its stack and removals adjust them all.
    struct Pass {
        std::size_t next;
        std::size_t end;
        Pass* outer;
    };

    class PassScope;

    void fire(double elapsedMs);

    std::vector<GuiIdleListener*> listeners_;
    RateLimiter limiter_;
    GuiIdleListener* extraListener_ = nullptr;
    Pass* passes_ = nullptr;
};

} // namespace kestro
