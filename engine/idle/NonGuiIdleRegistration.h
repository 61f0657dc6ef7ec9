#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/instance/VorbelContext.h"

namespace kestro {

// Keeps one listener registered for non-GUI idle calls with the context its
// module is attached to, following the module when it moves to another.
// GUI thread (the module's initDSP and destructor).
class NonGuiIdleRegistration {
public:
    explicit NonGuiIdleRegistration(NonGuiIdleListener* listener) : listener_(listener) {}
    NonGuiIdleRegistration(const NonGuiIdleRegistration&) = delete;
    NonGuiIdleRegistration& operator=(const NonGuiIdleRegistration&) = delete;

    // Registers with context, leaving an earlier one.
    void follow(VorbelContext* context) {
        if (context == context_)
            return;
        if (context_)
            context_->removeNonGuiIdleListener(listener_);
        context_ = context;
        if (context_)
            context_->addNonGuiIdleListener(listener_);
    }
    // The module going away: leaves the context when it is still the
    // module's (current); a module already detached has nobody to tell.
    void leave(VorbelContext* current) {
        if (context_ && context_ == current)
            context_->removeNonGuiIdleListener(listener_);
        context_ = nullptr;
    }

private:
    NonGuiIdleListener* listener_;
    VorbelContext* context_ = nullptr;
};

} // namespace kestro
