/*
 * Keeps one listener registered with the clock of the module's DSP info, or with the context while
 * there is no clock. Calls to beforeContextChange() and afterContextChange() go around a change of
 * context, so that the listener can follow from one place to the other.
 */
#include "modules/values/ClockRegistration.h"

#include "engine/clock/Clock.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/Vorbel.h"

namespace kestro {

bool ClockRegistration::contextHasClock() const {
    DSPInfo* info = module_.getDSPInfo();
    return info && info->clock;
}

// Call only after contextHasClock() was true: neither pointer is checked here.
void ClockRegistration::addToClock() {
    Clock* clock = module_.getDSPInfo()->clock;
    preBlock_ ? clock->addPreListener(&listener_) : clock->addPostListener(&listener_);
}

void ClockRegistration::addToContext() {
    if (VorbelContext* context = module_.getContext())
        preBlock_ ? context->addPreClockListener(&listener_) : context->addPostClockListener(&listener_);
}

void ClockRegistration::removeFromContext() {
    if (VorbelContext* context = module_.getContext())
        preBlock_ ? context->removePreClockListener(&listener_) : context->removePostClockListener(&listener_);
}

void ClockRegistration::attach() {
    // A second attach() first undoes the earlier one, so the listener is not added twice.
    if (attached_)
        detach();
    hadClock_ = contextHasClock();
    if (hadClock_)
        addToClock();
    else if (module_.getContext())
        addToContext();
    else
        return;
    // With neither a clock nor a context this is not reached, and attach() has to be called again
    // later.
    attached_ = true;
}

// Must run while the old context is still in place, as the old state cannot be asked for
// afterwards.
void ClockRegistration::beforeContextChange() { hadClock_ = contextHasClock(); }

void ClockRegistration::afterContextChange() {
    if (!attached_)
        return;
    const bool hasClock = contextHasClock();
    // A clock gained moves the listener from the context to the clock, and a clock lost adds it to
    // the context. With no clock before or after, nothing changes.
    if (hasClock) {
        if (!hadClock_)
            removeFromContext();
        addToClock();
    } else if (hadClock_) {
        addToContext();
    }
    hadClock_ = hasClock;
}

void ClockRegistration::detach() {
    if (!attached_)
        return;
    // Goes by the clock present now, not by hadClock_.
    if (contextHasClock()) {
        Clock* clock = module_.getDSPInfo()->clock;
        preBlock_ ? clock->removePreListener(&listener_) : clock->removePostListener(&listener_);
    } else {
        removeFromContext();
    }
    attached_ = false;
}

} // namespace kestro
