#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

// Receives the MIDI bytes of a source, or of a destination for the side that
// plays the device behind it.
class MIDIPacketReceiver {
public:
    virtual ~MIDIPacketReceiver() = default;

    // Called on the thread that sent the packet, with the backend's table lock
    // held: return quickly, and change no endpoint or connection from here.
    // The bytes are valid during the call only; the time is the sender's, in
    // nanoseconds of the monotonic clock (0 when it gave none).
    virtual void receivePacket(std::int32_t endpoint, const std::uint8_t* bytes, std::size_t count,
                               std::uint64_t timeStampNanos) = 0;
};

} // namespace kestro
