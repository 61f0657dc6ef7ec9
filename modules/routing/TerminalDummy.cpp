/*
 * Keeps the chain feeding a terminal dummy running: initDSP attaches to the block clock unless
 * already attached, a context change is passed on to that registration, and a tick in process mode
 * gathers the inputs.
 */
#include "modules/routing/TerminalDummy.h"

namespace kestro {

TerminalDummy::TerminalDummy(const ModuleShape& shape, bool terminal) : KitModule(shape), terminal_(terminal) {}

// Detaches while the object is still whole; it runs for non-terminal dummies too, which never
// attached.
TerminalDummy::~TerminalDummy() { clock_.detach(); }

void TerminalDummy::initDSP() {
    KitModule::initDSP();
    if (terminal_ && !clock_.attached())
        clock_.attach();
}

void TerminalDummy::dspInfoChanged() {
    KitModule::dspInfoChanged();
    if (terminal_ && clock_.attached())
        clock_.afterContextChange();
}

bool TerminalDummy::hasSomethingToPull() { return true; }

void TerminalDummy::clockTick(std::uint64_t sampleTime, bool) {
    if (!terminal_ || getRequestedMode() != ModeProcess || !hasSomethingToPull())
        return;
    gatherInputs(sampleTime, true);
}

} // namespace kestro
