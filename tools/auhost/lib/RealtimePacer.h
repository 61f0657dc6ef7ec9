#pragma once

#include <chrono>
#include <cstdint>

namespace kestro::auhost {

// Paces rendering at the speed of the sample rate, as a host playing live
// does: after a block, the render thread sleeps until the wall clock has
// reached the end of that block. Remote control (OSC) then meets the layout
// while it runs.
class RealtimePacer {
public:
    explicit RealtimePacer(double sampleRate);
    // Sleeps until `frame` frames after the start are due; at once when
    // late, answering true then (the block was done after its due time).
    bool waitUntilFrame(std::uint64_t frame) const;

private:
    std::chrono::steady_clock::time_point start_;
    double sampleRate_;
};

} // namespace kestro::auhost
