#pragma once

#include "engine/module/KitModule.h"
#include "modules/midiseq/FrameDelayLine.h"

#include <cstdint>

namespace kestro {

// Delays each MIDI event by the value of the sample input "Delay time in
// samples" at the event's own offset, truncated toward zero; events of one
// block may so overtake one another. The value is read as 0 when it is not a
// number and kept within 0 .. 2^31 - 1 - block size.
class MIDIBasicDelay : public KitModule {
public:
    enum Inputs : std::uint32_t { DelayIn = 0 };

    MIDIBasicDelay();
    void start() override;
    // Render thread.
    void process() override;

    // The delay a value of the input gives in blocks of b samples.
    static std::int64_t delayOf(double value, std::int32_t b);

private:
    FrameDelayLine line_;
};

} // namespace kestro
