/*
 * Flattens the event lists of the discrete inputs into one list ordered by offset, then groups
 * that list into steps that hold at most one event per input. A step stores positions in the input
 * lists, not in mergedDiscrete, so it is meaningful only while those lists stay unchanged.
 */
#include "engine/module/EventSort.h"
#include "engine/module/Vorbel.h"

#include <algorithm>

namespace kestro {

#if VORBEL_HAS_DISCRETE

void Vorbel::mergeDiscreteInputs() {
    mergedDiscrete.clear();
    discreteSteps.clear();
    for (std::uint32_t k = 0; k < discreteInCount; ++k) {
        const std::vector<DiscreteEvent>& events = discreteIn[k];
        for (std::size_t i = 0; i < events.size(); ++i) {
            mergedDiscrete.push_back(events[i]);
            mergedDiscrete.back().inputIndex = k;
            mergedDiscrete.back().inputPosition = static_cast<std::uint32_t>(i);
        }
    }
    // Appended by input and position, so a stable sort by offset orders by
    // offset, input and position.
    stableSortByOffset(mergedDiscrete, scratchDiscrete,
                       [](const DiscreteEvent& e) { return e.offset; });

    // At one offset, the r-th event of every input goes into the r-th step.
    std::uint32_t seen[DiscreteInputStep::kMaxInputs];
    for (std::size_t i = 0; i < mergedDiscrete.size();) {
        const std::uint32_t offset = mergedDiscrete[i].offset;
        const std::size_t base = discreteSteps.size();
        std::fill(std::begin(seen), std::end(seen), 0u);
        for (; i < mergedDiscrete.size() && mergedDiscrete[i].offset == offset; ++i) {
            const DiscreteEvent& e = mergedDiscrete[i];
            // Tested before either array is indexed. Events of such an input stay in
            // mergedDiscrete but get no step.
            if (e.inputIndex >= DiscreteInputStep::kMaxInputs)
                continue;
            const std::size_t r = seen[e.inputIndex]++;
            // Adds one step at most, as an input's rank grows by one per event. If at one offset
            // input 0 brings two events and input 1 one, the steps hold {0, 0} and {1, -1}.
            while (discreteSteps.size() <= base + r) {
                DiscreteInputStep step;
                std::fill(std::begin(step.eventIndex), std::end(step.eventIndex), -1);
                step.offset = static_cast<std::int32_t>(offset);
                discreteSteps.push_back(step);
            }
            discreteSteps[base + r].eventIndex[e.inputIndex] = static_cast<std::int32_t>(e.inputPosition);
        }
    }
}

#endif

} // namespace kestro
