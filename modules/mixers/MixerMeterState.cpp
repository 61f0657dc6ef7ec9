/*
 * Folds each block's peak into a falling level, a running maximum, a timed hold and a clip flag
 * that stays set.
 */
#include "modules/mixers/MixerMeterState.h"

#include <algorithm>
#include <limits>

namespace kestro {

void MixerMeterState::measure(double peak, float signedValue, float decay, double seconds) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    signedPeak = signedValue;
    if (peak > 1.0001)
        clip = 1;
    // Capped before the cast, because converting a double beyond the float range is undefined.
    const float m = static_cast<float>(std::min(peak, kLargest));
    if (m > level)
        level = m;
    else
        level = level * decay;
    if (level > maximumLevel)
        maximumLevel = static_cast<float>(level);
    if (m > hold) {
        hold = m;
        holdTime = 0.0;
    }
    holdTime = holdTime + seconds;
    if (holdTime >= 1.0)
        hold = 0.0f;
    fresh = 1;
}

} // namespace kestro
