/*
 * Walks through the events of a block, forwards them when there is an output, and publishes each
 * new numeric value for takeName() to fetch.
 */
#include "modules/monitors/DiscreteValueDisplay.h"

#include "engine/module/DiscreteRoom.h"

#include <cmath>

namespace kestro {

#if VORBEL_HAS_DISCRETE

namespace {
namespace discrete_value_display {

ModuleShape shape(bool terminal) {
    return {.typeId = terminal ? "com.kestro.discrete.ValueDisplay.Terminal" : "com.kestro.discrete.ValueDisplay",
            .typeName = "Discrete Value Display",
            .ports = {.discreteIn = 1, .discreteOut = terminal ? 0u : 1u},
            .capabilitiesOff = CapProcessingMode | CapRandomize | CapPresets,
            .guiState = 2};
}

} // namespace discrete_value_display
} // namespace

DiscreteValueDisplay::DiscreteValueDisplay(int terminal)
    : ValueDisplay(discrete_value_display::shape(terminal == 1), terminal == 1, {ParamMode}) {}

void DiscreteValueDisplay::show() {
    for (const DiscreteEvent& event : discreteIn[EventsIn]) {
        // Forwarding comes before the filter, so repeated values and events of other kinds still
        // pass through.
        if (discreteOutCount > 0)
            emitWithinRoom(discreteOut[EventsOut], event);
        // Only a changed, real value goes on: 0.5, 0.5, 0.7 in one block publishes 0.5 and then
        // 0.7. NaN is skipped, so shown_ never becomes one.
        if (event.kind != DiscreteEvent::kValue || event.value == shown_ || std::isnan(event.value) ||
            std::isnan(shown_))
            continue;
        shown_ = event.value;
        latest_.publish(event.value);
    }
}

bool DiscreteValueDisplay::takeName(std::string& name) { return takeNumberName(latest_, name); }

#endif

} // namespace kestro
