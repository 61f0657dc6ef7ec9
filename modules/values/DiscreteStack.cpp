/*
 * Stores discrete events on push triggers and sends them out again on pop triggers. process()
 * merges the inputs into steps in time and handles the pop before the push in each, so an event
 * pushed in a step cannot be popped in that same step.
 */
#include "modules/values/DiscreteStack.h"

#include "engine/module/DiscreteRoom.h"

#if VORBEL_HAS_DISCRETE

namespace kestro {

namespace {
namespace discrete_stack {
constexpr const char* kInputNames[] = {"Event Input", "Pop Trigger Input", "Push Trigger Input"};
constexpr const char* kOutputNames[] = {"Event Output", "Empty Stack Trigger Output"};
} // namespace discrete_stack
} // namespace

DiscreteStack::DiscreteStack()
    : StackModule({.typeId = "com.kestro.DiscreteStack", .typeName = "Discrete Stack",
                   .ports = {.discreteIn = 3, .discreteOut = 2}, .inputNames = discrete_stack::kInputNames,
                   .outputNames = discrete_stack::kOutputNames}) {}

// A negative event index means that the input has no event in this step. A value other than
// exactly 1.0 does not trigger.
bool DiscreteStack::triggers(const DiscreteInputStep& step, std::uint32_t input) const {
    const std::int32_t k = step.eventIndex[input];
    return k >= 0 && discreteIn[input][static_cast<std::size_t>(k)].value == 1.0;
}

// Two push triggers at one offset make two steps; only the first pushes
// that offset's events, the second finds them pushed already.
void DiscreteStack::process() {
    store_.adoptRoom();
    // Has to come before the loop, which walks the merged steps.
    mergeDiscreteInputs();
    const std::vector<DiscreteEvent>& events = discreteIn[EventIn];
    std::size_t next = 0;
    std::int64_t pushedOffset = -1;
    for (const DiscreteInputStep& step : discreteSteps) {
        DiscreteEvent popped;
        bool emptied = false;
        // A pop the output has no room for leaves its item stored.
        if (pop(triggers(step, PopIn) && hasDiscreteRoom(discreteOut[EventOut]), popped, emptied)) {
            // The event leaves at the time of the pop trigger, not at the offset it was stored
            // with.
            popped.offset = static_cast<std::uint32_t>(step.offset);
            discreteOut[EventOut].push_back(popped);
        }
        if (emptied)
            emitValueWithinRoom(discreteOut[EmptyOut], static_cast<std::uint32_t>(step.offset), 1.0);
        if (!triggers(step, PushIn) || step.offset == pushedOffset)
            continue;
        pushedOffset = step.offset;
        // Events that had no push trigger at their own offset are passed over and not stored. With
        // events at 10, 20 and 20 and a push at 20, the first is dropped and the other two are
        // pushed. The index only moves forward, which relies on events ordered by offset.
        while (next < events.size() && static_cast<std::int32_t>(events[next].offset) < step.offset)
            ++next;
        for (; next < events.size() && static_cast<std::int32_t>(events[next].offset) == step.offset; ++next)
            push(events[next], lifo());
    }
}

} // namespace kestro

#endif
