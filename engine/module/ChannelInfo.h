#pragma once

#include "engine/core/Sample.h"
#include "engine/module/MIDIEvent.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestro {

class Vorbel;

// The kind of a port; both ends of a cable have the same kind. Ports are
// created, and numbered, in the order sample, MIDI, frequency, magnitude,
// discrete (frequency before magnitude although its value is higher). The
// 32-bit build has no discrete ports.
enum class PortKind : std::int32_t {
    Sample = 0,     // one block of samples
    MIDI = 1,       // MIDIEvent vector, ascending offset
    Magnitude = 2,  // per frame one plane of numBins floats: spectral magnitudes
    Frequency = 3,  // per frame one plane of numBins floats: bin frequencies, Hz
    Discrete = 4,   // DiscreteEvent vector, ascending offset
    // No port kind: selects every kind in the clear, bypass and fade helpers.
    AllKinds = 5,
};

// One port of a module. channelId is the position in the module's input or
// output list (all kinds counted) and is what cables and layout files name;
// indexInKind indexes the buffer arrays of the port's kind.
struct ChannelInfo {
    std::uint32_t channelId = 0;
    PortKind kind = PortKind::Sample;
    std::uint32_t indexInKind = 0;
    std::int32_t connectionCount = 0;  // cables on the port
    // Inputs: 1 once the first of several cables was copied into the port's
    // own buffer in the current gathering.
    std::int32_t mixFlag = 0;
    std::string name;
};

// One cable arriving at a module, owned by the listening module. Both
// pointers address records in the two modules' port lists, which keep
// their storage while cables exist.
struct InputConnection {
    Vorbel* source = nullptr;          // the module feeding the cable
    ChannelInfo* input = nullptr;      // the listener's input port
    ChannelInfo* sourceOutput = nullptr;  // the source's output port
};

// Level meter of one sample port, written by the render thread while the
// module is monitored and read (and partly cleared) by the monitor window
// without a lock; a torn reading only affects the display.
struct PortMeter {
    std::uint8_t clipped = 0;    // a block peak exceeded 1.0001; the reader clears it
    float level = 0.0f;          // jumps to a new peak, otherwise halves every 0.1 s
    float maxLevel = 0.0f;       // highest level since the reader cleared it
    float peakHold = 0.0f;       // dropped to 0 after one second without a higher peak
    double holdSeconds = 0.0;    // since peakHold was last raised
    std::uint8_t updated = 0;    // 1 after every metered block; the reader clears it
    float signedPeak = 0.0f;     // the sample of the last block with the largest magnitude

    // Render thread. decay is the level factor for one block (0.5 raised to
    // 10 x block duration in seconds); blockSeconds the block's duration.
    void update(const Sample* block, std::size_t frames, double decay, double blockSeconds);
};

// MIDI channel activity of one MIDI port: one value per channel 1..16, set
// by the render thread, taken by the monitor window.
struct ValueMailbox {
    std::uint8_t full = 0;
    std::uint8_t values[16] = {};

    // False while nothing was marked since the last take; otherwise copies
    // the values to out, clears them and the full flag.
    bool take(std::uint8_t out[16]);
};

// Marks the channel of every channel message (status 0x80..0xEF) in box;
// any other byte marks channel 1. Sets the full flag even without events.
void markMIDIChannels(ValueMailbox& box, const MIDIEvent* events, std::size_t count);

} // namespace kestro
