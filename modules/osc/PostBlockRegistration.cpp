/*
 * Registers one listener for post-block ticks, with the DSP context's clock if there is one and
 * otherwise with the instance's context. A context change is handled in two steps around the
 * switch: hadClock_ records what the old context offered, and the second step compares it with the
 * new one.
 */
#include "modules/osc/PostBlockRegistration.h"

#include "engine/clock/Clock.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/Vorbel.h"

namespace kestro {

bool PostBlockRegistration::contextHasClock() const {
    DSPInfo* info = module_.getDSPInfo();
    return info && info->clock;
}

void PostBlockRegistration::attach() {
    // A repeated attach drops the earlier registration first, so the listener is not added twice.
    if (attached_)
        detach();
    hadClock_ = contextHasClock();
    if (hadClock_)
        module_.getDSPInfo()->clock->addPostListener(&listener_);
    else if (VorbelContext* context = module_.getContext())
        context->addPostClockListener(&listener_);
    else
        return;
    attached_ = true;
}

// Must run while the old context is still in place, because afterContextChange can no longer ask
// it.
void PostBlockRegistration::beforeContextChange() { hadClock_ = contextHasClock(); }

void PostBlockRegistration::afterContextChange() {
    const bool hasClock = contextHasClock();
    VorbelContext* context = module_.getContext();
    if (hasClock) {
        // Without a clock before, the listener sat with the instance's context; left there, it
        // would be ticked from both places.
        if (!hadClock_ && context)
            context->removePostClockListener(&listener_);
        module_.getDSPInfo()->clock->addPostListener(&listener_);
        attached_ = true;
    } else if (hadClock_ && context) {
        context->addPostClockListener(&listener_);
        attached_ = true;
    }
    hadClock_ = hasClock;
}

void PostBlockRegistration::detach() {
    // Makes a second detach, or one without an attach, do nothing.
    if (!attached_)
        return;
    if (contextHasClock())
        module_.getDSPInfo()->clock->removePostListener(&listener_);
    else if (VorbelContext* context = module_.getContext())
        context->removePostClockListener(&listener_);
    attached_ = false;
}

} // namespace kestro
