#pragma once

#include <cstdint>

namespace kestro {

// One MIDI message on a MIDI port, stamped with its sample offset inside
// the block. Modules that copy, delay, filter or remap events copy every
// field and change only the ones their job concerns. System-exclusive data
// never travels in these records.
struct MIDIEvent {
    std::uint8_t status = 0;   // status byte; channel messages carry the channel (0 = channel 1) low
    std::uint8_t data1 = 0;    // note number, controller number, ...
    std::uint8_t data2 = 0;    // velocity, controller value, ...
    std::uint8_t port = 0;     // port or bus given by an outside party; 0 in events modules make
    std::int32_t offset = 0;   // sample offset in the block, 0 .. block size - 1
    std::uint64_t timeStamp = 0;       // host nanoseconds at which a device module received it, else 0
    float cents = 0.0f;                // deviation from equal temperament (microtonal notes)
    void* reservedPointer = nullptr;   // copied unchanged
    std::int32_t reservedWord = 0;     // copied unchanged
};

static_assert(sizeof(MIDIEvent) == 40, "MIDIEvent is a fixed 40-byte record");

// A new event of status, data1 and data2 at offset; every further field 0.
inline MIDIEvent makeMIDIEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset) {
    MIDIEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.offset = offset;
    return e;
}

} // namespace kestro
