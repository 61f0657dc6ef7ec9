#include "engine/idle/GuiIdleGroup.h"

#include "platform/log/TraceLog.h"

#include <algorithm>
#include <exception>

namespace kestro {

GuiIdleGroup::GuiIdleGroup(double ratePerSecond) : limiter_(ratePerSecond) {}

GuiIdleGroup::GuiIdleGroup(double ratePerSecond, double startSeconds)
    : limiter_(ratePerSecond, startSeconds) {}

GuiIdleGroup::~GuiIdleGroup() = default;

void GuiIdleGroup::addListener(GuiIdleListener* listener) {
    if (listener)
        listeners_.push_back(listener);
}

bool GuiIdleGroup::removeListener(GuiIdleListener* listener) {
    if (!listener)
        return false;
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end())
        return false;
    const auto index = static_cast<std::size_t>(it - listeners_.begin());
    listeners_.erase(it);
    for (Pass* pass = passes_; pass; pass = pass->outer) {
        if (index < pass->end)
            --pass->end;
        if (index < pass->next)
            --pass->next;
    }
    return true;
}

void GuiIdleGroup::tick() {
    double total = 0.0;
    if (limiter_.update(&total))
        fire(total * 1000.0);
}

void GuiIdleGroup::tickAt(double nowSeconds) {
    double total = 0.0;
    if (limiter_.updateAt(nowSeconds, &total))
        fire(total * 1000.0);
}

namespace {

// A listener that throws (a file it was told to read is a folder) must not
// unwind through the tick: the others still run and the group stays whole.
void callListener(GuiIdleListener& listener, double elapsedMs) {
    try {
        listener.OnIdle(elapsedMs);
    } catch (const std::exception& error) {
        TraceLog::errorf("GUI idle listener failed: %s", error.what());
    } catch (...) {
        TraceLog::error("GUI idle listener failed with an unknown exception");
    }
}

} // namespace

// Keeps this tick's record on the list while it runs and takes it off on
// every way out, so removeListener never writes into a finished frame.
class GuiIdleGroup::PassScope {
public:
    PassScope(GuiIdleGroup& group, Pass& pass) : group_(group), pass_(pass) { group_.passes_ = &pass_; }
    ~PassScope() { group_.passes_ = pass_.outer; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    GuiIdleGroup& group_;
    Pass& pass_;
};

void GuiIdleGroup::fire(double elapsedMs) {
    if (extraListener_)
        callListener(*extraListener_, elapsedMs);

    Pass pass{0, listeners_.size(), passes_};
    const PassScope scope(*this, pass);
    while (pass.next < pass.end) {
        GuiIdleListener* listener = listeners_[pass.next++];
        callListener(*listener, elapsedMs);
    }
}

} // namespace kestro
