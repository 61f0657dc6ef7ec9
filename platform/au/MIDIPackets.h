#pragma once

#include "platform/au/AUTypes.h"

#include <cstddef>

namespace kestro::au {

// Building and walking MIDI packet lists. Packets follow one another with
// no padding: 8-byte time stamp, 16-bit length, the bytes. Any thread; no
// allocation.
class MIDIPackets {
public:
    // Empties the list; returns where the first packet goes.
    static MIDIPacket* init(MIDIPacketList* list);
    // Appends a packet after current (the result of init or of the last add)
    // within listSize bytes; null (and the list unchanged) when it does not
    // fit or length is 0 or above 256.
    static MIDIPacket* add(MIDIPacketList* list, std::size_t listSize, MIDIPacket* current, MIDITimeStamp time,
                           std::size_t length, const UInt8* data);
    static const MIDIPacket* next(const MIDIPacket* packet);

    // Reads one packet's fields without assuming alignment.
    static MIDITimeStamp timeStamp(const MIDIPacket* packet);
    static UInt16 length(const MIDIPacket* packet);
    static const UInt8* data(const MIDIPacket* packet);

    static constexpr std::size_t kHeaderSize = sizeof(MIDITimeStamp) + sizeof(UInt16);
};

} // namespace kestro::au
