#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

#if VORBEL_HAS_DISCRETE
// Passes its input events through and sends a trigger of value 1 at the
// offset of every one, whatever its kind. No window, no parameters, no state.
//
// Type identifier "com.kestro.discrete.Activity"; display name "Activity".
// Only the build with the discrete kind has it.
class DiscreteActivity : public KitModule {
public:
    enum Inputs : std::uint32_t { EventsIn };
    enum Outputs : std::uint32_t { PassthroughOut, TriggerOut };

    // GUI thread.
    DiscreteActivity();

    // Render thread.
    void process() override;
};
#endif

} // namespace kestro
