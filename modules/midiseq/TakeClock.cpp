#include "modules/midiseq/TakeClock.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace take_clock {

// Far beyond any tempo a take holds, and small enough that a day of frames
// at it stays well inside 127 bits.
constexpr double kMaxBPM = 1e6;

// bpm x 2^52, whole for any tempo from 1 BPM on; below, the nearest.
__int128 scaledTempo(double bpm) {
    if (!(bpm > 0))
        return 0;
    return static_cast<__int128>(std::nearbyint(std::ldexp(std::min(bpm, kMaxBPM), 52)));
}

} // namespace take_clock
} // namespace

void TakeClock::setRate(double sampleRate) {
    const std::int64_t rate = sampleRate >= 1.0 ? std::llround(std::min(sampleRate, 4294967295.0)) : 1;
    if (rate == rate_)
        return;
    position_ = position_ / rate_ * rate + position_ % rate_ * rate / rate_;
    rate_ = rate;
}

// A frame is bpm / (60 rate) quarter notes, 16 bpm / rate ticks.
__int128 TakeClock::step(std::int64_t frames, double bpm) const {
    return static_cast<__int128>(std::max<std::int64_t>(frames, 0)) * 16 * take_clock::scaledTempo(bpm);
}

std::int64_t TakeClock::tickAfter(std::int64_t frames, double bpm) const {
    const __int128 at = position_ + step(frames, bpm);
    const __int128 unit = unitsPerTick();
    return static_cast<std::int64_t>((2 * at + unit) / (2 * unit));
}

double TakeClock::quarters() const {
    const __int128 unit = unitsPerTick();
    const __int128 whole = position_ / unit;
    const double fraction = static_cast<double>(position_ - whole * unit) / static_cast<double>(unit);
    return (static_cast<double>(whole) + fraction) / kTicksPerQuarter;
}

} // namespace kestro
