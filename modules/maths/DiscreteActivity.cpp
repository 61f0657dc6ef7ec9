/*
 * Walks the block's input events once, requesting for each a 1.0 on the trigger output at the
 * event's own offset and a copy on the passthrough output. Nothing is carried between blocks, so
 * there is no start or stop handling.
 */
#include "modules/maths/DiscreteActivity.h"

#include "engine/module/DiscreteRoom.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE

namespace {
namespace activity {

constexpr const char* kOutputNames[] = {"Discrete Passthrough", "Discrete Event trigger"};

} // namespace activity
} // namespace

DiscreteActivity::DiscreteActivity()
    : KitModule({.typeId = "com.kestro.discrete.Activity", .typeName = "Activity",
                 .ports = {.discreteIn = 1, .discreteOut = 2}, .capabilitiesOff = CapRandomize | CapPresets,
                 .guiState = 2, .outputNames = activity::kOutputNames}) {}

void DiscreteActivity::process() {
    for (const DiscreteEvent& event : discreteIn[EventsIn]) {
        emitValue(TriggerOut, event.offset, 1.0);
        emitWithinRoom(discreteOut[PassthroughOut], event);
    }
}

#endif

} // namespace kestro
