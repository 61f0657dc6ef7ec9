#pragma once

#include "engine/core/Sample.h"
#include "engine/module/DiscreteEvent.h"
#include "engine/module/MIDIEvent.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Block walks over sorted event lists: a sequence of "advance n samples" and
// "handle this event" steps, so a module can render between events with
// sample accuracy. Render thread; the step vectors keep their room, so a
// walk allocates nothing once the vector has grown to its working size.

namespace kestro {

struct MIDIEventStep {
    static constexpr std::int32_t kAdvance = 0;
    static constexpr std::int32_t kEvent = 1;

    std::int32_t kind = kAdvance;
    MIDIEvent event;            // kEvent: the event with its offset rounded; kAdvance: all zero
    std::int32_t samples = 0;   // kAdvance: samples to advance; kEvent: 0
};

// Replaces steps with the walk of events (sorted by offset) over a block of
// blockSize samples. Offsets are rounded down to a multiple of granularity
// (1 for sample accuracy). Events out of order or beyond the block log an
// error line and leave a partial walk.
void buildMIDIEventSteps(const std::vector<MIDIEvent>& events, std::vector<MIDIEventStep>& steps,
                         std::uint32_t blockSize, std::uint32_t granularity);

// Walks steps over a block of blockSize samples: event(e) for each event
// step and run(from, count) for each run of samples, the runs clamped to
// the block; a walk cut short runs on to the block's end.
template <class Event, class Run>
void walkMIDIEventSteps(const std::vector<MIDIEventStep>& steps, std::int32_t blockSize, Event&& event, Run&& run) {
    std::int32_t position = 0;
    for (const MIDIEventStep& step : steps) {
        if (step.kind == MIDIEventStep::kEvent) {
            event(step.event);
            continue;
        }
        const std::int32_t count = std::clamp(step.samples, 0, blockSize - position);
        run(position, count);
        position += count;
    }
    if (position < blockSize)
        run(position, blockSize - position);
}

#if VORBEL_HAS_DISCRETE

struct DiscreteEventStep {
    static constexpr std::int32_t kAdvance = 0;
    static constexpr std::int32_t kEvent = 1;

    std::int32_t kind = kAdvance;
    DiscreteEvent event;        // kAdvance: kind 999, everything else zero
    std::int32_t samples = 0;
};

// As buildMIDIEventSteps, without rounding.
void buildDiscreteEventSteps(const std::vector<DiscreteEvent>& events, std::vector<DiscreteEventStep>& steps,
                             std::uint32_t blockSize);

// One moment at which at least one discrete input of a module has an event
// (Vorbel::mergeDiscreteInputs).
struct DiscreteInputStep {
    static constexpr std::uint32_t kMaxInputs = 15;

    // For input k: the position of its event in that input's vector, or -1.
    std::int32_t eventIndex[kMaxInputs];
    std::int32_t offset = 0;
};

#endif

} // namespace kestro
