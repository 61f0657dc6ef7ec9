/*
 * Measures the samples between successive input events that are not of kind kNoValue, while
 * passing every event on. The running count and the waiting flag persist across blocks, so a gap
 * may span several of them; start and stop reset both.
 */
#include "modules/maths/DiscreteTimeDelta.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/DiscreteRoom.h"

#include <algorithm>

namespace kestro {

#if VORBEL_HAS_DISCRETE

namespace {
namespace timedelta {

constexpr const char* kOutputNames[] = {"Discrete Passthrough", "Time in samples between last 2 events"};

} // namespace timedelta
} // namespace

DiscreteTimeDelta::DiscreteTimeDelta()
    : KitModule({.typeId = "com.kestro.discrete.TimeDelta", .typeName = "Time Delta",
                 .ports = {.discreteIn = 1, .discreteOut = 2}, .capabilitiesOff = CapRandomize | CapPresets,
                 .guiState = 2, .outputNames = timedelta::kOutputNames}) {}

void DiscreteTimeDelta::start() {
    samplesSinceEvent_ = 0;
    waitingForFirstEvent_ = true;
}

void DiscreteTimeDelta::stop() { start(); }

// The count grows by the samples between events (once the first event has
// started it) and by the rest of the block after the last one.
void DiscreteTimeDelta::process() {
    const std::int32_t n = dspInfo->bufferSize;
    if (n < 1)
        return;
    const auto size = static_cast<std::uint32_t>(n);
    std::uint32_t position = 0;
    for (const DiscreteEvent& event : discreteIn[EventsIn]) {
        emitWithinRoom(discreteOut[PassthroughOut], event);
        // Clamping keeps the unsigned subtraction from wrapping when an offset lies behind the
        // previous event or past the block's end.
        const std::uint32_t at = std::clamp(event.offset, position, size);
        if (!waitingForFirstEvent_)
            samplesSinceEvent_ += at - position;
        position = at;
        // Such an event advances the position but does not end the gap being measured.
        if (event.kind == DiscreteEvent::kNoValue)
            continue;
        if (waitingForFirstEvent_) {
            waitingForFirstEvent_ = false;
            continue;
        }
        emitValue(DeltaOut, event.offset, static_cast<double>(samplesSinceEvent_));
        samplesSinceEvent_ = 0;
    }
    // Carries the tail into the next block: in 64-sample blocks, an event at 10 leaves 54, and one
    // at offset 6 of the next block reports 60.
    if (!waitingForFirstEvent_)
        samplesSinceEvent_ += size - position;
}

#endif

} // namespace kestro
