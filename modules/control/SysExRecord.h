#pragma once

#include <array>
#include <cstdint>

namespace kestro {

// One system-exclusive message as a module hands it to the MIDI device
// outputs: bytes 0 .. n-1 are the message (0xF0, data, 0xF7) and byte 63 is
// n. A record belongs to its block as a whole; it carries no offset.
struct SysExRecord {
    std::array<std::uint8_t, 64> bytes{};

    std::uint8_t count() const { return bytes[63]; }
};

static_assert(sizeof(SysExRecord) == 64, "a SysEx record is 64 bytes");

} // namespace kestro
