#pragma once

namespace kestro {

// gain x x, but exactly 0 for a gain of exactly 0 (a muted strip, a fader's
// far end, -oo dB): an infinity or a NaN on a signal not heard must not come
// out as NaN through 0 x inf. Render thread.
inline double applyGain(double gain, double x) { return gain == 0.0 ? 0.0 : gain * x; }

} // namespace kestro
