/*
 * Turns each input event into a queue entry with an absolute due time, then sends out the entries
 * whose time falls inside the current block. The queue and the running block start carry over
 * between blocks, and start resets both together because due times count from that clock. Drops
 * are counted while processing and reported from the idle call.
 */
#include "modules/maths/DiscreteBasicDelay.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/DiscreteRoom.h"
#include "platform/log/TraceLog.h"

#include <cmath>

namespace kestro {

#if VORBEL_HAS_DISCRETE

namespace {
namespace basicdelay {

constexpr const char* kInputNames[] = {"Discrete events input", "Delay time in samples"};

} // namespace basicdelay
} // namespace

DiscreteBasicDelay::DiscreteBasicDelay()
    : KitModule({.typeId = "com.kestro.DiscreteBasicDelay", .typeName = "Discrete Delay Basic",
                 .ports = {.discreteIn = 2, .discreteOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                 .guiState = 2, .inputNames = basicdelay::kInputNames}) {}

DiscreteBasicDelay::~DiscreteBasicDelay() { idle_.leave(getContext()); }

void DiscreteBasicDelay::initDSP() {
    idle_.follow(getContext());
    if (queue_.capacity() != kQueueCapacity)
        queue_.reserve(kQueueCapacity);
}

void DiscreteBasicDelay::start() {
    queue_.clear();
    blockStart_ = 0;
}

// Logs once per module; later drops still raise the count but write nothing more.
void DiscreteBasicDelay::OnIdle(double) {
    const std::uint64_t dropped = droppedEvents();
    if (dropped == 0 || dropLogged_)
        return;
    dropLogged_ = true;
    TraceLog::errorf("DiscreteBasicDelay %s: queue full (%zu events), %llu event(s) dropped", getUID().c_str(),
                     kQueueCapacity, static_cast<unsigned long long>(dropped));
}

std::int64_t DiscreteBasicDelay::clampedDelay(double value, std::int32_t blockSize) const {
    // With 512-sample blocks the limit is 2147482623. Limiting before the cast matters, since
    // converting an out-of-range double to an integer is undefined; 2.7 becomes 2.
    const double longest = 2147483647.0 - 2.0 * blockSize;
    if (!(value > 0.0))
        return 0;  // negative, zero or NaN
    return static_cast<std::int64_t>(value < longest ? value : longest);
}

void DiscreteBasicDelay::process() {
    const std::int32_t n = dspInfo->bufferSize;
    if (n < 1)
        return;
    mergeDiscreteInputs();
    double delay = 0.0;
    for (const DiscreteInputStep& step : discreteSteps) {
        // The delay is updated before the event of the same step is queued, so a delay arriving at
        // an event's own offset already applies to it.
        if (step.eventIndex[DelayIn] >= 0)
            latestDiscreteIn[DelayIn] = discreteIn[DelayIn][static_cast<std::size_t>(step.eventIndex[DelayIn])];
        if (latestDiscreteIn[DelayIn].kind == DiscreteEvent::kValue)
            delay = latestDiscreteIn[DelayIn].value;
        if (step.eventIndex[EventsIn] < 0)
            continue;
        const DiscreteEvent& event = discreteIn[EventsIn][static_cast<std::size_t>(step.eventIndex[EventsIn])];
        const std::int64_t due = blockStart_ + step.offset + clampedDelay(delay, n);
        if (!queue_.add(due, event))
            dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    // Settling first lets an event with zero delay leave in this same block. At block start 1024,
    // offset 10 and delay 600 give 1634, sent at offset 98 of the block starting at 1536.
    queue_.settle();
    const std::int64_t start = blockStart_;
    queue_.popBefore(start + n, [&](const DelayedEventQueue::Entry& e) {
        DiscreteEvent event = e.event;
        event.offset = static_cast<std::uint32_t>(e.due > start ? e.due - start : 0);
        emitWithinRoom(discreteOut[EventsOut], event);
    });
    blockStart_ += n;
}

#endif

} // namespace kestro
