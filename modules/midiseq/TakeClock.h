#pragma once

#include <cstdint>

namespace kestro {

// The time of a recorded take in ticks of its file, from a whole count of
// frames at the tempo of each block. A position is kept exactly, as ticks
// times rate x 2^52: a tempo from 1 BPM on is a whole number of 2^-52 BPM,
// so a frame that falls on half a tick is found there, however long the
// take, and rounds up as the take's writer rounds. Render thread; nothing
// allocates.
class TakeClock {
public:
    static constexpr std::int32_t kTicksPerQuarter = 960;

    // Back to tick 0.
    void start() { position_ = 0; }
    // The rate of the frames from here on, in whole hertz; a change keeps
    // the position (to a unit of its count).
    void setRate(double sampleRate);
    // The tick frames on from the current position at bpm, rounded half up.
    std::int64_t tickAfter(std::int64_t frames, double bpm) const;
    // Moves the position frames on at bpm.
    void advance(std::int64_t frames, double bpm) { position_ += step(frames, bpm); }
    // The position in quarter notes, not rounded to a tick.
    double quarters() const;

private:
    __int128 step(std::int64_t frames, double bpm) const;
    __int128 unitsPerTick() const { return static_cast<__int128>(rate_) << 52; }

    __int128 position_ = 0;  // ticks x rate_ x 2^52
    std::int64_t rate_ = 44100;
};

} // namespace kestro
