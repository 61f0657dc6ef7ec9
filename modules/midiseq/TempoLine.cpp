#include "modules/midiseq/TempoLine.h"

#include "modules/midiseq/MIDIFileWindow.h"

namespace kestro {

void TempoLine::start(double position, double bpm, double speed, double sampleRate) {
    // Events a hair before the last block's end were left to this block.
    const bool goesOn = running_ && position == end_;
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

// As the file starts: a loop turn plays the first pass's tempo.
double TempoLine::tempoAtLoopStart(const std::map<double, double>& tempos, double fallback) {
    return midi_file_window::tempoAt(tempos, 0.0, fallback);
}

} // namespace kestro
