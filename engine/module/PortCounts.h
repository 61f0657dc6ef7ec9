#pragma once

#include <cstdint>

namespace kestro {

// How many ports of each kind and direction a module has. The discrete
// counts are kept, and written back to layouts, also by the build without
// the discrete kind, which builds no such ports.
struct PortCounts {
    std::uint32_t sampleIn = 0;
    std::uint32_t sampleOut = 0;
    std::uint32_t midiIn = 0;
    std::uint32_t midiOut = 0;
    std::uint32_t magnitudeIn = 0;
    std::uint32_t magnitudeOut = 0;
    std::uint32_t frequencyIn = 0;
    std::uint32_t frequencyOut = 0;
    std::uint32_t discreteIn = 0;
    std::uint32_t discreteOut = 0;

    bool operator==(const PortCounts&) const = default;
};

} // namespace kestro
