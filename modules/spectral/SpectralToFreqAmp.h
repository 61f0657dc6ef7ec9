#pragma once

#include "engine/module/KitModule.h"

namespace kestro {

// The loudest partial of a block (any frame, frequency above 0; the
// earliest frame and lowest bin on ties) as two audio signals held over
// the block: its frequency in Hz and its magnitude; 0 and 0 without one.
class SpectralToFreqAmp final : public KitModule {
public:
    enum Outputs : std::uint32_t { FrequencyOut = 0, AmplitudeOut = 1 };

    SpectralToFreqAmp();
    // GUI thread: the frequency output names the Nyquist frequency.
    void updateChannelNames() override;
    // Render thread.
    void process() override;
};

} // namespace kestro
