#include "engine/module/ClockRegistration.h"

#include "engine/clock/Clock.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/Vorbel.h"

namespace kestro {

Clock* ClockRegistration::contextClock() const {
    DSPInfo* info = module_.getDSPInfo();
    return info ? info->clock : nullptr;
}

// A null clock stands for the instance's list.
void ClockRegistration::addTo(Clock* clock) {
    if (clock) {
        preBlock_ ? clock->addPreListener(&listener_) : clock->addPostListener(&listener_);
    } else if (VorbelContext* context = module_.getContext()) {
        preBlock_ ? context->addPreClockListener(&listener_) : context->addPostClockListener(&listener_);
    } else {
        return;
    }
    clock_ = clock;
    attached_ = true;
}

void ClockRegistration::removeFrom(Clock* clock) {
    if (clock)
        preBlock_ ? clock->removePreListener(&listener_) : clock->removePostListener(&listener_);
    else if (VorbelContext* context = module_.getContext())
        preBlock_ ? context->removePreClockListener(&listener_) : context->removePostClockListener(&listener_);
}

void ClockRegistration::attach() {
    detach();
    addTo(contextClock());
}

// The old context's clock goes with it: nothing to leave there.
void ClockRegistration::beforeContextChange() {}

void ClockRegistration::afterContextChange() {
    if (!attached_)
        return;
    if (!clock_)
        removeFrom(nullptr);
    attached_ = false;
    addTo(contextClock());
}

void ClockRegistration::detach() {
    if (!attached_)
        return;
    // A module already taken from its context has nobody left to tell: the
    // context and its clocks are gone.
    if (module_.getContext())
        removeFrom(clock_);
    attached_ = false;
    clock_ = nullptr;
}

} // namespace kestro
