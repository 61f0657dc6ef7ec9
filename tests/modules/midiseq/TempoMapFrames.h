#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro::test::midiseq {

// The frames a file player should play a standard MIDI file's events on,
// worked out with whole numbers from the ticks, the microseconds a quarter
// note, the division and the rate: an event plays on the frame it falls on.

struct TempoAt {
    std::int64_t tick;
    std::int64_t micros;  // a quarter note
};

// An exact frame, numerator / denominator.
struct Frame {
    __int128 numerator, denominator;
};

// The frames from the start to tick: sum(ticks x micros) x rate / (division x 10^6).
inline Frame exactFrame(std::int64_t tick, const std::vector<TempoAt>& map, std::int64_t division, std::int64_t rate) {
    __int128 numerator = 0;
    for (std::size_t i = 0; i < map.size() && map[i].tick < tick; ++i) {
        const std::int64_t end = i + 1 < map.size() ? std::min(map[i + 1].tick, tick) : tick;
        numerator += static_cast<__int128>(end - map[i].tick) * map[i].micros * rate;
    }
    return {numerator, static_cast<__int128>(division) * 1000000};
}

// Where a file player plays an event at frame f: the frame it falls on,
// floor(f), whatever the block size.
inline std::int64_t placed(Frame f) { return static_cast<std::int64_t>(f.numerator / f.denominator); }

inline std::int64_t expectedFrame(std::int64_t tick, const std::vector<TempoAt>& map, std::int64_t division,
                                  std::int64_t rate) {
    return placed(exactFrame(tick, map, division, rate));
}

struct Note {
    std::int64_t tick;
    std::uint8_t status;
};

// A format-1 file in 4/4: the tempo map in the first track, note ons
// (status 0x90, velocity 100) and offs of note 60 in the second, both
// tracks ending at end.
inline std::string csvOf(const std::vector<TempoAt>& map, const std::vector<Note>& notes, std::int64_t end,
                  std::int64_t division) {
    std::string csv = "0, 0, Header, 1, 2, " + std::to_string(division) +
                      "\n1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n";
    for (const TempoAt& t : map)
        csv += "1, " + std::to_string(t.tick) + ", Tempo, " + std::to_string(t.micros) + "\n";
    csv += "1, " + std::to_string(end) + ", End_track\n2, 0, Start_track\n";
    for (const Note& n : notes)
        csv += "2, " + std::to_string(n.tick) +
               (n.status == 0x90 ? ", Note_on_c, 0, 60, 100\n" : ", Note_off_c, 0, 60, 0\n");
    return csv + "2, " + std::to_string(end) + ", End_track\n0, 0, End_of_file\n";
}

} // namespace kestro::test::midiseq
