#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kestro {

// The Looper's loop settings of one file.
struct FileLoopInfo {
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    double beats = 4.0;
    double tempo = 120.0;
    std::uint8_t rootKey = 255;
    bool looping = false;
    std::int32_t inFrame = 0;
    std::int32_t outFrame = 1;
    float amplitude = 0.0f;
    std::int32_t stretchType = 0;
    float grainSize = 0.0f;
    std::int32_t meterAdaptation = 0;
    std::int32_t interpolation = 0;
    float pitch = 0.0f;

    // The fields that shape the timeline.
    bool sameTimeline(const FileLoopInfo& o) const {
        return numerator == o.numerator && denominator == o.denominator && beats == o.beats && tempo == o.tempo &&
               rootKey == o.rootKey && looping == o.looping && inFrame == o.inFrame && outFrame == o.outFrame;
    }
};

// The "FileLoopInfos" attribute: one line per shortcut,
// "name;amplitude;interpolation;num;den;beats;tempo;in;out;meter;stretch;pitch;grain;".
namespace file_loop_infos {

std::string format(const std::map<std::string, FileLoopInfo>& records);
// Adds or replaces the record of every line; tokens that do not parse or
// lie outside the settings' ranges keep their defaults, with a log line.
void parse(const std::string& text, std::map<std::string, FileLoopInfo>& records);

} // namespace file_loop_infos

} // namespace kestro
