#include "modules/routing/TerminalDummy.h"

#include "engine/clock/Clock.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"

namespace kestro {

TerminalDummy::TerminalDummy(const ModuleShape& shape, bool terminal) : KitModule(shape), terminal_(terminal) {}

TerminalDummy::~TerminalDummy() {
    // A module already detached from its context has nobody left to tell.
    VorbelContext* context = getContext();
    if (!registered_ || !context)
        return;
    if (dspInfo && dspInfo->clock)
        dspInfo->clock->removePostListener(this);
    else
        context->removePostClockListener(this);
}

void TerminalDummy::registerOnClock() {
    if (dspInfo && dspInfo->clock) {
        dspInfo->clock->addPostListener(this);
        registered_ = true;
    } else if (VorbelContext* context = getContext()) {
        context->addPostClockListener(this);
        registered_ = true;
    }
}

void TerminalDummy::initDSP() {
    KitModule::initDSP();
    if (terminal_ && !registered_)
        registerOnClock();
}

void TerminalDummy::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    hadClock_ = dspInfo && dspInfo->clock;
}

void TerminalDummy::dspInfoChanged() {
    KitModule::dspInfoChanged();
    if (!terminal_ || !registered_)
        return;
    const bool hasClock = dspInfo && dspInfo->clock;
    if (hasClock) {
        // The old clock went with its context; leave the instance's list.
        if (!hadClock_)
            if (VorbelContext* context = getContext())
                context->removePostClockListener(this);
        dspInfo->clock->addPostListener(this);
    } else if (hadClock_) {
        if (VorbelContext* context = getContext())
            context->addPostClockListener(this);
    }
}

bool TerminalDummy::hasSomethingToPull() { return true; }

void TerminalDummy::clockTick(std::uint64_t sampleTime, bool) {
    if (!terminal_ || getRequestedMode() != ModeProcess || !hasSomethingToPull())
        return;
    gatherInputs(sampleTime, true);
}

} // namespace kestro
