#pragma once

#include "engine/module/KitModule.h"

namespace kestro {

// Snaps every bin's frequency to the nearest note of the 128 MIDI notes
// (A = 440 Hz, halves rounded up); frequencies outside the notes' range
// (below about 7.94 Hz, from about 12911 Hz up, not positive, not finite)
// pass unchanged, and so do the magnitudes. No settings, no window.
class SpectralCherizer final : public KitModule {
public:
    SpectralCherizer();
    // Render thread.
    void process() override;

    // The frequency a bin at hz leaves with.
    static float snapped(float hz);
};

} // namespace kestro
