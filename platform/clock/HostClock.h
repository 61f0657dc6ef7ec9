#pragma once

#include <cstdint>

namespace kestro {

// Host time in nanoseconds: CLOCK_MONOTONIC, the clock MIDI time stamps
// are in. A tool that renders faster than real time may put a clock of its
// own in its place (vorbelctl midi names each block's time by its frames),
// so block times and MIDI stamps stay in step.
//
// now(): any thread, the render thread included; never blocks.
class HostClock {
public:
    using Source = std::uint64_t (*)();

    static std::uint64_t now();
    // The monotonic clock itself, whatever source is installed.
    static std::uint64_t monotonic();
    // Null goes back to the monotonic clock. Install before any thread
    // reads the clock, and go back before the source is gone.
    static void install(Source source);
};

} // namespace kestro
