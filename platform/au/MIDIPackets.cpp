/*
 * Writes and reads packets laid end to end, copying header fields with memcpy because their
 * addresses can be odd. An add after the first finds its spot from the previous packet's length,
 * so the caller passes each returned pointer into the next call.
 */
#include "platform/au/MIDIPackets.h"

#include <cstring>

namespace kestro::au {

MIDIPacket* MIDIPackets::init(MIDIPacketList* list) {
    list->numPackets = 0;
    return reinterpret_cast<MIDIPacket*>(reinterpret_cast<unsigned char*>(list) + offsetof(MIDIPacketList, packet));
}

MIDIPacket* MIDIPackets::add(MIDIPacketList* list, std::size_t listSize, MIDIPacket* current, MIDITimeStamp time,
                             std::size_t length, const UInt8* data) {
    if (length == 0 || length > 256 || !data)
        return nullptr;
    auto* base = reinterpret_cast<unsigned char*>(list);
    auto* at = reinterpret_cast<unsigned char*>(current);
    // In an empty list current is the free slot itself; afterwards it is the last packet, which
    // must be stepped over.
    if (list->numPackets > 0)
        at = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(next(current)));
    // A first 3-byte packet ends at 4 + 10 + 3 = 17, so a second one needs a listSize of at least
    // 30.
    if (at < base || static_cast<std::size_t>(at - base) + kHeaderSize + length > listSize)
        return nullptr;
    const auto len16 = static_cast<UInt16>(length);
    std::memcpy(at, &time, sizeof time);
    std::memcpy(at + sizeof time, &len16, sizeof len16);
    std::memcpy(at + kHeaderSize, data, length);
    ++list->numPackets;
    return reinterpret_cast<MIDIPacket*>(at);
}

// Checks no bounds: from the last packet it yields the end of the used bytes, so the caller must
// count packets against numPackets.
const MIDIPacket* MIDIPackets::next(const MIDIPacket* packet) {
    const auto* at = reinterpret_cast<const unsigned char*>(packet);
    return reinterpret_cast<const MIDIPacket*>(at + kHeaderSize + length(packet));
}

MIDITimeStamp MIDIPackets::timeStamp(const MIDIPacket* packet) {
    MIDITimeStamp t;
    std::memcpy(&t, packet, sizeof t);
    return t;
}

UInt16 MIDIPackets::length(const MIDIPacket* packet) {
    UInt16 n;
    std::memcpy(&n, reinterpret_cast<const unsigned char*>(packet) + sizeof(MIDITimeStamp), sizeof n);
    return n;
}

const UInt8* MIDIPackets::data(const MIDIPacket* packet) {
    return reinterpret_cast<const UInt8*>(packet) + kHeaderSize;
}

} // namespace kestro::au
