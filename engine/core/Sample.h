#pragma once

// The sample type and the discrete-event switch of this build. The 64-bit
// build carries double samples and the discrete port kind; the 32-bit build
// carries float samples and has no discrete kind at all.

namespace kestro {

#if VORBEL_DOUBLE_SAMPLES
using Sample = double;
#else
using Sample = float;
#endif

inline constexpr bool kHasDiscrete = VORBEL_HAS_DISCRETE != 0;

} // namespace kestro
