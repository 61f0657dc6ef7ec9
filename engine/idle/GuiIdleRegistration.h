#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/instance/VorbelContext.h"

namespace kestro {

// Keeps one listener registered for GUI idle calls with the context its
// module is attached to, following the module when it moves to another.
// GUI thread.
class GuiIdleRegistration {
public:
    explicit GuiIdleRegistration(GuiIdleListener* listener) : listener_(listener) {}
    GuiIdleRegistration(const GuiIdleRegistration&) = delete;
    GuiIdleRegistration& operator=(const GuiIdleRegistration&) = delete;

    // Registers with context, leaving an earlier one.
    void follow(VorbelContext* context) {
        if (context == context_)
            return;
        if (context_)
            context_->removeGuiIdleListener(listener_);
        context_ = context;
        if (context_)
            context_->addGuiIdleListener(listener_);
    }
    // The module going away: leaves the context when it is still the
    // module's (current); a module already detached has nobody to tell.
    void leave(VorbelContext* current) {
        if (context_ && context_ == current)
            context_->removeGuiIdleListener(listener_);
        context_ = nullptr;
    }

private:
    GuiIdleListener* listener_;
    VorbelContext* context_ = nullptr;
};

} // namespace kestro
