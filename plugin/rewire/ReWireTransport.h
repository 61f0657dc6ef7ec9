#pragma once

#include <cstdint>

namespace kestro {

// The own transport of a ReWire device module while it follows no sync
// source: position in 1/15360 quarter notes, tempo in 1/1000 beats per
// minute. The device asks for changes during a drive (requests); after the
// drive the transport moves on by the frames played and takes them over.
struct ReWireTransport {
    double position = 0.0;
    std::int32_t tempo = 120000;
    std::uint16_t numerator = 4;
    std::uint16_t denominator = 4;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    bool loopOn = false;
    bool playing = false;
    bool jumped = false;
};

// What a device asked for in one drive; the last request of a kind wins.
struct ReWireRequests {
    bool jump = false;
    bool hasPosition = false;
    std::int32_t position = 0;
    bool hasTempo = false;
    std::int32_t tempo = 0;
    bool hasSignature = false;
    std::uint16_t numerator = 4;
    std::uint16_t denominator = 4;
    bool hasLoop = false;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    bool loopOn = false;
    bool hasPlaying = false;
    bool playing = false;
};

// After a drive of frames at sampleRate: moves a playing transport on at
// the tempo it had (wrapping at a loop's end, which counts as a jump and
// overrides a requested position), then takes the requests over. A jump
// lands on the requested position, else the wrapped one, else the start
// position rounded. No allocation; render thread.
void advanceReWireTransport(ReWireTransport& transport, std::int32_t frames, double sampleRate,
                            const ReWireRequests& requests);

} // namespace kestro
