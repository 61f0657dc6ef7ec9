#pragma once

#include "engine/core/RelaxedAtomic.h"

#include <cstdint>

namespace kestro {

// The peak meter of one mixer output: written by the render thread after
// each measured block, read and partly cleared by the panel on the GUI
// thread, each field whole (a clear racing a block only misses one refresh).
struct MixerMeterState {
    RelaxedAtomic<std::uint8_t> clip{0};      // a block peaked above 1.0001; the panel clears it
    RelaxedAtomic<float> level{0.0f};         // decaying peak, halving every 0.1 s
    RelaxedAtomic<float> maximumLevel{0.0f};  // highest level since the panel last read it
    RelaxedAtomic<float> hold{0.0f};          // peak hold, dropped one second after it was raised
    RelaxedAtomic<double> holdTime{0.0};      // seconds since hold was raised
    RelaxedAtomic<std::uint8_t> fresh{0};     // set after every measured block
    RelaxedAtomic<float> signedPeak{0.0f};    // the block's largest sample with its sign

    // Render thread: the block's peak into the state; decay is the level's
    // factor per block, seconds the block's duration.
    void measure(double peak, float signedValue, float decay, double seconds);
};

} // namespace kestro
