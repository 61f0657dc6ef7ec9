#pragma once

#include "engine/module/PortCounts.h"

#include <cstdint>

namespace kestro {

// Which of the two planes of the spectral signal a twin module works on.
enum class SpectralPlane : std::uint8_t { Frequency, Magnitude };

// `in` inputs and `out` outputs of the plane's kind.
constexpr PortCounts planePorts(SpectralPlane plane, std::uint32_t in, std::uint32_t out) {
    PortCounts counts;
    if (plane == SpectralPlane::Frequency) {
        counts.frequencyIn = in;
        counts.frequencyOut = out;
    } else {
        counts.magnitudeIn = in;
        counts.magnitudeOut = out;
    }
    return counts;
}

} // namespace kestro
