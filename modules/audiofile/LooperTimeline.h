#pragma once

#include "modules/audiofile/AudioRegionStreamer.h"
#include "modules/audiofile/FileLoopInfo.h"

#include <cstddef>

namespace kestro {

// Lays a file's loop out as timeline regions: one region for the whole
// loop, or, under a host's bars with meter adaptation, one region per file
// bar cut or padded with silence to the host's bar.
class LooperTimeline {
public:
    struct Host {
        bool synced = false;
        std::int32_t numerator = 4;
        std::int32_t denominator = 4;
        double tempo = 120.0;      // quarter notes per minute
    };
    struct File {
        const Sample* left = nullptr;
        const Sample* right = nullptr;
        double rateRatio = 1.0;    // file rate / engine rate
    };

    // Writes at most AudioRegionStreamer::kMaxRegions regions; returns how
    // many (0 for settings that give no timeline).
    static std::size_t build(const FileLoopInfo& s, const Host& host, const File& file, double sampleRate,
                             AudioRegion* out);
};

} // namespace kestro
