/*
 * Defines the process-wide start-up values with their defaults, and a reset that assigns the same
 * defaults again for tests. A default changed here must change in the reset too.
 */
#include "plugin/app/AppGlobals.h"

namespace kestro {

const char kBuildDate[] = __DATE__;

bool noFloatingWindows = false;
int cableSteps = 30;
// Must stay 1 / cableSteps: 30 steps of 1/30 add up to one whole cable.
float cableStepSize = 1.0f / 30.0f;
std::string virtualMIDIClientName;
std::vector<std::string> virtualMIDIInputNames;
std::vector<std::string> virtualMIDIOutputNames;
int virtualMIDIInputCount = 0;
int virtualMIDIOutputCount = 0;
std::int32_t firstVirtualMIDIUniqueID = 0;
bool startupCompleted = false;

void resetAppGlobalsForTests() {
    noFloatingWindows = false;
    cableSteps = 30;
    cableStepSize = 1.0f / 30.0f;
    virtualMIDIClientName.clear();
    virtualMIDIInputNames.clear();
    virtualMIDIOutputNames.clear();
    virtualMIDIInputCount = 0;
    virtualMIDIOutputCount = 0;
    firstVirtualMIDIUniqueID = 0;
    startupCompleted = false;
}

} // namespace kestro
