/*
 * Copies the events of one discrete input to one discrete output, or, built as a terminal, has no
 * output and leaves it to hasSomethingToPull to say whether a cable is there.
 */
#include "modules/routing/DiscreteDummy.h"

#include "engine/module/DiscreteRoom.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE

DiscreteDummy::DiscreteDummy(bool terminal)
    : TerminalDummy({.typeId = terminal ? "com.kestro.DiscreteDummyTerminal" : "com.kestro.DiscreteDummy",
                     .typeName = "Discrete Dummy", .ports = {.discreteIn = 1, .discreteOut = terminal ? 0u : 1u},
                     .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2},
                    terminal) {}

// Several cables into the input can bring more than the output's room.
void DiscreteDummy::process() {
    // A terminal declares no output, so there is no discreteOut[0] to write.
    if (discreteOutCount == 0)
        return;
    for (const DiscreteEvent& event : discreteIn[0])
        emitWithinRoom(discreteOut[0], event);
}

bool DiscreteDummy::hasSomethingToPull() { return !inputs.empty() && inputs[0].connectionCount > 0; }

#endif

} // namespace kestro
