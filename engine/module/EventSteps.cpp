/*
 * Turns an offset-sorted event list into a sequence of advances and events that covers one block.
 * Both public builders share buildSteps and differ in the blank advance step they supply and in
 * whether offsets are rounded. With 64 samples and events at 10, 10 and 40 the walk is advance 10,
 * event, event, advance 30, event, advance 24.
 */
#include "engine/module/EventSteps.h"

#include "platform/log/TraceLog.h"

namespace kestro {

namespace {

// Advance steps are cut so that each count stays well inside 32 bits.
constexpr std::int64_t kLongestAdvance = 999999998;
constexpr std::int64_t kAdvancePiece = 999999999;

template <class Step>
void appendAdvance(std::vector<Step>& steps, std::int64_t samples, const Step& blank) {
    // A gap of 2000000000 becomes two pieces of 999999999 and a rest of 2; a gap of exactly one
    // piece leaves 0 and adds no empty step.
    while (samples > kLongestAdvance) {
        Step step = blank;
        step.samples = static_cast<std::int32_t>(kAdvancePiece);
        steps.push_back(step);
        samples -= kAdvancePiece;
    }
    if (samples > 0) {
        Step step = blank;
        step.samples = static_cast<std::int32_t>(samples);
        steps.push_back(step);
    }
}

std::int64_t roundDown(std::int64_t offset, std::uint32_t granularity) {
    switch (granularity) {
    case 0:
    case 1:
        return offset;
    case 2:
        return offset & ~std::int64_t(1);
    case 4:
        return offset & ~std::int64_t(3);
    default: {
        const std::int64_t g = granularity;
        // C++ remainders take the dividend's sign, so the second modulo keeps the rounding
        // downwards below zero: offset -5 with granularity 3 gives a remainder of 1 and the result
        // -6.
        return offset - (((offset % g) + g) % g);
    }
    }
}

// The walk shared by both event kinds; offsetOf gives an event's offset
// after rounding.
template <class Event, class Step, class OffsetOf>
void buildSteps(const std::vector<Event>& events, std::vector<Step>& steps, std::uint32_t blockSize,
                const Step& blank, OffsetOf offsetOf, const char* what) {
    steps.clear();
    std::int64_t position = 0;
    for (const Event& event : events) {
        const std::int64_t offset = offsetOf(event);
        if (offset != position) {
            // The steps built so far stay in the list, and the rest of the block gets no advance.
            if (offset < position) {
                TraceLog::errorf("badly sorted %s Events case #1 from %lld to %lld", what,
                                 static_cast<long long>(position), static_cast<long long>(offset));
                return;
            }
            appendAdvance(steps, offset - position, blank);
            position = offset;
        }
        Step step;
        step.kind = Step::kEvent;
        step.event = event;
        step.event.offset = static_cast<decltype(step.event.offset)>(offset);
        step.samples = 0;
        steps.push_back(step);
    }
    // An event exactly at the block's end is accepted and needs no closing advance.
    if (position == blockSize)
        return;
    // Tested only after the loop, so steps reaching past the block's end are already in the list.
    if (position > blockSize) {
        TraceLog::errorf("badly sorted %s Events case #2 bs %u at %lld", what, blockSize,
                         static_cast<long long>(position));
        return;
    }
    appendAdvance(steps, blockSize - position, blank);
}

} // namespace

void buildMIDIEventSteps(const std::vector<MIDIEvent>& events, std::vector<MIDIEventStep>& steps,
                         std::uint32_t blockSize, std::uint32_t granularity) {
    const MIDIEventStep blank{};
    buildSteps(
        events, steps, blockSize, blank,
        [granularity](const MIDIEvent& e) { return roundDown(e.offset, granularity); }, "MIDI");
}

#if VORBEL_HAS_DISCRETE
void buildDiscreteEventSteps(const std::vector<DiscreteEvent>& events, std::vector<DiscreteEventStep>& steps,
                             std::uint32_t blockSize) {
    DiscreteEventStep blank{};
    blank.event.kind = DiscreteEvent::kNoValue;
    buildSteps(
        events, steps, blockSize, blank, [](const DiscreteEvent& e) { return std::int64_t(e.offset); }, "Discrete");
}
#endif

} // namespace kestro
