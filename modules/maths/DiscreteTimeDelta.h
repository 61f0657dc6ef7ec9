#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

#if VORBEL_HAS_DISCRETE
// Passes its input events through and, at each input event after the first,
// sends the number of samples since the previous one, across any number of
// blocks. The first event after construction, start or stop only starts the
// count; events of kind 999 (no value) are passed but not counted. No
// window, no parameters.
//
// Type identifier "com.kestro.discrete.TimeDelta"; display name "Time
// Delta". Only the build with the discrete kind has it.
class DiscreteTimeDelta : public KitModule {
public:
    enum Inputs : std::uint32_t { EventsIn };
    enum Outputs : std::uint32_t { PassthroughOut, DeltaOut };

    // GUI thread.
    DiscreteTimeDelta();

    // Processing starts or stops: the next event starts the count again.
    void start() override;
    void stop() override;

    // Render thread.
    void process() override;

private:
    std::uint64_t samplesSinceEvent_ = 0;
    bool waitingForFirstEvent_ = true;
};
#endif

} // namespace kestro
