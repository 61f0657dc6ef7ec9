#pragma once

#include "engine/module/TwinModule.h"

#include <cstdint>

namespace kestro {

// Reports the direction in which its input moves: +1 when the value rose
// since the previous one, -1 when it fell; the audio form also writes 0
// when it stayed. The discrete form (64-bit build only) emits an event only
// on a rise or a fall, and takes its first value event as the reference.
class Change : public TwinModule<Change> {
public:
    enum Inputs : std::uint32_t { ValueIn };
    enum Outputs : std::uint32_t { ChangeOut };

    // GUI thread. discrete 1: discrete ports ("com.kestro.discrete.Change");
    // anything else: audio ports. Builds without the discrete kind make the
    // audio form and log an error line for 1.
    explicit Change(std::int32_t discrete = 0);

private:
    friend class TwinModule<Change>;

    // Render thread.
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif

    double previousValue = 0.0;
    bool firstEvent = true;
};

} // namespace kestro
