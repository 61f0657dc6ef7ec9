#include "modules/routing/DiscreteDummy.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE

DiscreteDummy::DiscreteDummy(bool terminal)
    : TerminalDummy({.typeId = terminal ? "com.kestro.DiscreteDummyTerminal" : "com.kestro.DiscreteDummy",
                     .typeName = "Discrete Dummy", .ports = {.discreteIn = 1, .discreteOut = terminal ? 0u : 1u},
                     .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2},
                    terminal) {}

void DiscreteDummy::process() {
    if (discreteOutCount > 0)
        discreteOut[0].insert(discreteOut[0].end(), discreteIn[0].begin(), discreteIn[0].end());
}

bool DiscreteDummy::hasSomethingToPull() { return !inputs.empty() && inputs[0].connectionCount > 0; }

#endif

} // namespace kestro
