/*
 * Turns rendered blocks into readings for a monitor: a sample peak meter with decay and peak hold,
 * and per-channel MIDI flags that markMIDIChannels sets and take hands over and clears.
 */
#include "engine/module/ChannelInfo.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace kestro {

void PortMeter::update(const Sample* block, std::size_t frames, double decay, double blockSeconds) {
    double peak = 0.0;
    Sample peakSample = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double magnitude = std::fabs(static_cast<double>(block[i]));
        // A NaN sample fails this comparison and is skipped, so an empty or all-NaN block gives a
        // peak of 0.
        if (magnitude > peak) {
            peak = magnitude;
            peakSample = block[i];
        }
    }
    signedPeak = static_cast<float>(peakSample);
    if (peak > 1.0001)
        clipped = 1;
    // Clamped so that a huge or infinite peak does not overflow the float fields.
    const float clampedPeak = static_cast<float>(peak < FLT_MAX ? peak : FLT_MAX);
    if (clampedPeak > level)
        level = clampedPeak;
    else
        level = static_cast<float>(level * decay);
    if (level > maxLevel)
        maxLevel = level;
    if (clampedPeak > peakHold) {
        peakHold = clampedPeak;
        holdSeconds = 0.0;
    }
    // The block that raised the hold counts towards its one second: with blocks of 0.25 s and no
    // higher peak, the hold drops to 0 in the fourth.
    holdSeconds += blockSeconds;
    if (holdSeconds >= 1.0)
        peakHold = 0.0f;
    updated = 1;
}

bool ValueMailbox::take(std::uint8_t out[16]) {
    if (!full)
        return false;
    std::memcpy(out, values, sizeof(values));
    std::memset(values, 0, sizeof(values));
    full = 0;
    return true;
}

void markMIDIChannels(ValueMailbox& box, const MIDIEvent* events, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t status = events[i].status;
        // The low four bits are the channel: 0x93 sets values[3], channel 4.
        box.values[(status >= 0x80 && status <= 0xEF) ? (status & 0x0F) : 0] = 1;
    }
    box.full = 1;
}

} // namespace kestro
