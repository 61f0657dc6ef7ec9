#pragma once

#include "engine/media/MIDIFile.h"
#include "engine/module/MIDIEvent.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kestro::midi_file_window {

// The steps the MIDI file player and looper take on a loaded file each
// block. Positions are quarter notes; a block of b samples covers a
// quarter notes from its window start. Render thread: nothing allocates
// while out has room (a full vector keeps only note offs).

// Where a part of a block lies: its first position startFrame frames into
// the block at quartersPerFrame.
struct BlockPart {
    double startFrame = 0.0;
    double quartersPerFrame = 0.0;
};
// The offset of what lies x frames into a block of b: the sample x falls on,
// within 0 .. b - 1, the same at every block size. A millionth of a sample
// keeps an x that is whole in exact arithmetic on its sample despite rounding.
std::int32_t offsetAt(double x, std::int32_t b);
// Appends the events of a part of a block: those at from <= p < to, p
// lying x = startFrame + (p - from) / quartersPerFrame frames into the
// block, each at offsetAt(x).
void emitFrom(const std::multimap<double, Kmds_midiEvent*>& events, double from, double to, const BlockPart& part,
              std::int32_t b, std::vector<MIDIEvent>& out);

// A standard MIDI file plays at 120 BPM until its first tempo event.
inline constexpr double kFileStartTempo = 120.0;

// The first usable tempo of the map, or fallback; counts the unusable ones
// (entries not a positive finite number: a file may hold a tempo of 0
// microseconds).
double firstTempo(const std::map<double, double>& tempos, double fallback, std::size_t* unusable = nullptr);
// The tempo at p: the last usable entry at or before p, or `before` when
// there is none (for a file's map, kFileStartTempo).
double tempoAt(const std::map<double, double>& tempos, double p, double before = kFileStartTempo);

// From index on, the bar with start <= p < end; index is left on it, or at
// the bar count when there is none.
const MIDIFileBar* findBar(const std::vector<MIDIFileBar>& bars, double p, std::uint64_t& index);

} // namespace kestro::midi_file_window
