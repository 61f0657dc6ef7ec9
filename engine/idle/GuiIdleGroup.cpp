#include "engine/idle/GuiIdleGroup.h"

#include <algorithm>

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

void GuiIdleGroup::fire(double elapsedMs) {
    if (extraListener_)
        extraListener_->OnIdle(elapsedMs);

    Pass pass{0, listeners_.size(), passes_};
    passes_ = &pass;
    while (pass.next < pass.end) {
        GuiIdleListener* listener = listeners_[pass.next++];
        listener->OnIdle(elapsedMs);
    }
    passes_ = pass.outer;
}

} // namespace kestro
