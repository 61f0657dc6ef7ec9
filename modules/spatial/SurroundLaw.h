#pragma once

#include <array>

namespace kestro {

// The five-speaker panning law shared by the surround panner and the ITU
// mixer: a fourth-order Fourier series of the azimuth phi (radians, 0 front
// centre, positive to the right) giving the gains Ls, Lf, C, Rf, Rs. The
// gains are not normalised and may be slightly negative. cosines[k] and
// sines[k] are cos((k+1) phi) and sin((k+1) phi).
std::array<double, 5> surroundGains(const std::array<double, 4>& cosines, const std::array<double, 4>& sines);

} // namespace kestro
