/*
 * Maps a file's quarter-note positions onto one block: events with their sample offsets, the tempo
 * in force and the current bar. No state is kept here; the caller carries the window and bar index
 * between blocks.
 */
#include "modules/midiseq/MIDIFileWindow.h"

#include "modules/midiseq/DueQueue.h"

#include <algorithm>
#include <cmath>

namespace kestro::midi_file_window {

void emitFrom(const std::multimap<double, Kmds_midiEvent*>& events, double from, double to, const BlockPart& part,
              std::int32_t b, std::vector<MIDIEvent>& out) {
    // Written as negations so that NaN also returns early.
    if (!(part.quartersPerFrame > 0) || !(to > from))
        return;
    for (auto it = events.lower_bound(from); it != events.end() && it->first < to; ++it) {
        MIDIEvent e;
        it->second->getBytes(e.status, e.data1, e.data2);
        // Skips instead of stopping, because a later note off must still get through.
        if (!DueQueue<double>::hasRoom(out) && !DueQueue<double>::isNoteOff(e))
            continue;
        // With startFrame 0 and 0.01 quarters per frame, an event 0.5 past from lands on sample
        // 50.
        e.offset = offsetAt(part.startFrame + (it->first - from) / part.quartersPerFrame, b);
        out.push_back(e);
    }
}

std::int32_t offsetAt(double x, std::int32_t b) {
    const double at = std::floor(x + 1e-6);
    // Not a number (no frames to go on) counts as the block's start.
    if (!(at > 0))
        return 0;
    // With b = 64, x = 70.2 gives 63; an empty block gives 0.
    return static_cast<std::int32_t>(std::min(at, std::max(b - 1.0, 0.0)));
}

double firstTempo(const std::map<double, double>& tempos, double fallback, std::size_t* unusable) {
    double first = fallback;
    bool found = false;
    std::size_t bad = 0;
    for (const auto& [at, bpm] : tempos) {
        if (!(bpm > 0) || !std::isfinite(bpm)) {
            ++bad;
        } else if (!found) {
            first = bpm;
            found = true;
        }
    }
    if (unusable)
        *unusable = bad;
    return first;
}

double tempoAt(const std::map<double, double>& tempos, double p, double before) {
    double tempo = before;
    // An unusable entry leaves the earlier tempo in force.
    for (auto it = tempos.begin(); it != tempos.end() && it->first <= p; ++it)
        if (it->second > 0 && std::isfinite(it->second))
            tempo = it->second;
    return tempo;
}

const MIDIFileBar* findBar(const std::vector<MIDIFileBar>& bars, double p, std::uint64_t& index) {
    // The search only moves forward, so after a jump back the caller must reset index.
    for (; index < bars.size(); ++index)
        if (bars[index].start <= p && p < bars[index].end)
            return &bars[index];
    return nullptr;
}

} // namespace kestro::midi_file_window
