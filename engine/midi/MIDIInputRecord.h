#pragma once

#include <cstdint>

namespace kestro {

// One short message as it came in: status and up to three data bytes (0
// where none came) and the time of arrival, nanoseconds of host time.
struct MIDIInputRecord {
    std::uint8_t bytes[4] = {};
    std::uint64_t time = 0;
};

} // namespace kestro
