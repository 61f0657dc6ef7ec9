/*
 * Keeps the event records in one block made at construction and changes only the size and the
 * played range over it. load gives the render side a copy with sequences and steps forced into
 * range. resize leaves start and end as they are, so fitRange has to follow a shrink.
 */
#include "modules/stepseq/PlayList.h"

#include "modules/stepseq/StepGrid.h"

#include <cmath>

namespace kestro {

PlayListEvent::Values PlayListEvent::load() const {
    Values v{};
    for (int k = 0; k < 16; ++k)
        v.channelSequences[k] = StepGrid::checkedSequence(channelSequences[k].load(std::memory_order_relaxed));
    v.bpm = bpm.load(std::memory_order_relaxed);
    v.numSteps = PlayList::checkedSteps(numSteps.load(std::memory_order_relaxed));
    return v;
}

void PlayListEvent::reset(float tempo, std::int32_t steps) {
    for (std::atomic<std::int32_t>& s : channelSequences)
        s.store(StepGrid::kSilence, std::memory_order_relaxed);
    bpm.store(tempo, std::memory_order_relaxed);
    numSteps.store(steps, std::memory_order_relaxed);
}

PlayList::PlayList() : events_(std::make_unique<PlayListEvent[]>(kMaxEvents)) {
    for (std::uint32_t i = 0; i < kMaxEvents; ++i)
        events_[i].reset(defaultBPM(), defaultNumSteps());
}

bool PlayList::resize(std::uint32_t size) {
    if (size < 1 || size > kMaxEvents)
        return false;
    const std::uint32_t old = size_.load(std::memory_order_relaxed);
    // Growing from 3 to 5 resets records 3 and 4; shrinking resets none.
    for (std::uint32_t i = old; i < size; ++i)
        events_[i].reset(defaultBPM(), defaultNumSteps());
    // The new records are whole before the render side can reach them.
    size_.store(size, std::memory_order_release);
    return true;
}

void PlayList::fitRange() {
    const std::uint32_t n = size();
    // With an empty list n - 1 would wrap round to the largest 32-bit value.
    if (n == 0)
        return;
    if (startEvent() >= n)
        setStartEvent(0);
    if (endEvent() >= n)
        setEndEvent(n - 1);
}

float PlayList::checkedBPM(double bpm) {
    // NaN fails both range comparisons below, so it has to be caught first.
    if (std::isnan(bpm))
        return 120.0f;
    if (bpm < kMinBPM)
        return kMinBPM;
    if (bpm > kMaxBPM)
        return kMaxBPM;
    return static_cast<float>(bpm);
}

} // namespace kestro
