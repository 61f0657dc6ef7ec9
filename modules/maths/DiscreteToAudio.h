#pragma once

#include "engine/module/KitModule.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE
// Turns discrete events into a staircase: each output sample holds the
// value of the latest event at or before it, from this block or an earlier
// one, so the level carries across blocks until the next event (0 until
// the first). Every event kind sets the level. No window, no parameters.
//
// Type identifier "com.kestro.discrete.DiscreteToAudio"; display name
// "Discrete to Audio". Only the build with the discrete kind has it.
class DiscreteToAudio : public KitModule {
public:
    enum Inputs : std::uint32_t { EventsIn };
    enum Outputs : std::uint32_t { ValueOut };

    // GUI thread.
    DiscreteToAudio();

    // Render thread.
    void process() override;

private:
    // Render thread only; never reset, not by start, stop or a new context.
    double heldValue = 0.0;
};
#endif

} // namespace kestro
