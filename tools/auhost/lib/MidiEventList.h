#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::auhost {

// One MIDI message at an absolute frame of a render.
struct MidiEvent {
    std::uint64_t frame = 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t port = 0;

    bool operator==(const MidiEvent&) const = default;
};

// The text form of MIDI event lists: one message a line,
//   <frame> <byte> [<byte> ...] [port=<n>]
// bytes in hexadecimal ("90 3c 64"), "#" starts a comment. Messages are
// checked: a status byte first, data bytes below 0x80, the length the
// status asks for (system exclusive from F0 to F7).
class MidiEventList {
public:
    // False with "line N: reason" in error; events untouched then. Events
    // come back sorted by frame (stable).
    static bool parse(std::string_view text, std::vector<MidiEvent>& events, std::string& error);
    static std::string format(const std::vector<MidiEvent>& events);
    // Bytes a channel or system message of this status needs; 0 for
    // system exclusive (variable) and for data bytes.
    static std::size_t expectedLength(std::uint8_t status);
};

} // namespace kestro::auhost
