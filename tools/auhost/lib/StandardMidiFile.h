#pragma once

#include "tools/auhost/lib/MidiEventList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::auhost {

// Reads Standard MIDI Files (format 0 and 1) into events at absolute frames.
//
// Tracks are merged by time (at equal times the earlier track comes first).
// Set-tempo events of every track drive the tick-to-seconds map (500000 us
// per quarter note until the first one); with an SMPTE division a tick is a
// fixed time and tempo events are ignored. Other meta events are skipped.
// A system exclusive event (F0) becomes one F0..F7 message; F7 events
// (continuation packets and escapes) are dropped, and so is an F0 packet
// that does not end in F7, since it would reach the unit incomplete.
// Any thread; pure function of its arguments.
class StandardMidiFile {
public:
    static constexpr std::size_t kMaxFileBytes = 64u << 20;
    static constexpr std::size_t kMaxEvents = 10'000'000;

    // True when the bytes start with the header chunk's tag "MThd".
    static bool looksLike(std::string_view bytes);

    // sampleRate in Hz. False with one line naming the byte offset in error;
    // events untouched then.
    static bool read(const std::vector<std::uint8_t>& bytes, double sampleRate, std::vector<MidiEvent>& events,
                     std::string& error);
};

} // namespace kestro::auhost
