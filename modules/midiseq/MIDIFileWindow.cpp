#include "modules/midiseq/MIDIFileWindow.h"

#include "modules/midiseq/DueQueue.h"

#include <algorithm>
#include <cmath>

namespace kestro::midi_file_window {

void emitFrom(const std::multimap<double, Kmds_midiEvent*>& events, double from, double to, const BlockPart& part,
              std::int32_t b, std::vector<MIDIEvent>& out) {
    if (!(part.quartersPerFrame > 0) || !(to > from))
        return;
    const std::int32_t last = std::max(b - 1, 0);
    for (auto it = events.lower_bound(from); it != events.end() && it->first < to; ++it) {
        MIDIEvent e;
        it->second->getBytes(e.status, e.data1, e.data2);
        if (!DueQueue<double>::hasRoom(out) && !DueQueue<double>::isNoteOff(e))
            continue;
        const double x = part.startFrame + (it->first - from) / part.quartersPerFrame;
        // A millionth of a sample keeps an offset that is whole in exact arithmetic despite rounding.
        const double inTurn = std::floor((b - 1) * (x - part.turnFrame) / b + 1e-6);
        const double at = std::min(static_cast<double>(last), part.turnOffset + inTurn);
        e.offset = std::clamp(static_cast<std::int32_t>(std::max(0.0, at)), 0, last);
        out.push_back(e);
    }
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
    for (auto it = tempos.begin(); it != tempos.end() && it->first <= p; ++it)
        if (it->second > 0 && std::isfinite(it->second))
            tempo = it->second;
    return tempo;
}

const MIDIFileBar* findBar(const std::vector<MIDIFileBar>& bars, double p, std::uint64_t& index) {
    for (; index < bars.size(); ++index)
        if (bars[index].start <= p && p < bars[index].end)
            return &bars[index];
    return nullptr;
}

} // namespace kestro::midi_file_window
