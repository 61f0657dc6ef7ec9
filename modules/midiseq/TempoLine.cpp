#include "modules/midiseq/TempoLine.h"

#include "modules/midiseq/MIDIFileWindow.h"

#include <algorithm>
#include <cmath>

namespace kestro {

const std::map<double, double> TempoLine::kNoTempos;

void TempoLine::start(double position, double bpm, double speed, double sampleRate) {
    // Events a hair before the last block's end were left to this block.
    restart(position, bpm, speed, sampleRate, running_ && position == end_);
}

bool TempoLine::follow(double position, double bpm, double sampleRate, std::int32_t b) {
    // A tempo change inside a block moves the next start by less than a block at the faster tempo.
    const double reach = std::max(blockQuarters_, b * bpm / (60.0 * sampleRate));
    // Where the last block ended, as a paused source stands too.
    const bool near = std::fabs(position - end_) <= reach;
    restart(position, bpm, 1.0, sampleRate, running_ && near);
    return near;
}

void TempoLine::restart(double position, double bpm, double speed, double sampleRate, bool goesOn) {
    speed_ = speed;
    sampleRate_ = sampleRate;
    anchor(position, 0.0, bpm);
    if (!goesOn)
        windowEnd_ = position;
    end_ = position;
    running_ = true;
}

void TempoLine::anchor(double q, double frame, double bpm) {
    anchorQ_ = q;
    anchorFrame_ = frame;
    framesSince_ = 0;
    bpm_ = bpm;
    quartersPerFrame_ = bpm * speed_ / (60.0 * sampleRate_);
}

// As the file plays there: a loop turn from the start plays the first
// pass's tempo. Without entries (following) the source's tempo goes on.
double TempoLine::tempoAtLoopStart(const std::map<double, double>& tempos, double loopStart, double current) {
    if (&tempos == &kNoTempos)
        return current;
    return midi_file_window::tempoAt(tempos, loopStart);
}

} // namespace kestro
