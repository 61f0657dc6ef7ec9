#include "modules/stepseq/StepSequenceFile.h"

#include "engine/util/StringUtils.h"
#include "modules/stepseq/StepGrid.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kestro {

bool StepSequenceFile::write(const std::string& path, const StepGrid& grid) {
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    std::vector<std::uint8_t> bytes(kFileBytes);
    grid.copyUserBytes(bytes.data());
    grid.copySeqsPlayingBytes(bytes.data() + StepGrid::kUserBytes);
    // Beside the file and renamed over it: a pattern saved over another
    // keeps the old one when the write fails.
    if (!writeFileSafely(systemPath, bytes.data(), bytes.size(), &grid)) {
        TraceLog::error("MIDIStepSequencer::manualSave cannot write " + path);
        return false;
    }
    return true;
}

bool StepSequenceFile::read(const std::string& path, StepGrid& grid) {
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    std::FILE* f = std::fopen(systemPath.c_str(), "rb");
    if (!f)
        return false;
    std::vector<std::uint8_t> bytes(kFileBytes);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got < kFileBytes)
        TraceLog::error("MIDIStepSequencer::manualLoad read " + std::to_string(got) + " of " +
                        std::to_string(kFileBytes) + " bytes from " + path);
    grid.writeUserBytes(bytes.data(), got);
    if (got > StepGrid::kUserBytes) {
        // What the file does not reach keeps its value.
        std::vector<std::uint8_t> playing(StepGrid::kSeqsPlayingBytes);
        grid.copySeqsPlayingBytes(playing.data());
        std::memcpy(playing.data(), bytes.data() + StepGrid::kUserBytes, got - StepGrid::kUserBytes);
        std::int32_t values[StepGrid::kChannels];
        std::memcpy(values, playing.data(), sizeof values);
        bool otherOrder = false;
        for (std::int32_t v : values)
            otherOrder = otherOrder || static_cast<std::uint32_t>(v) > 64u;
        if (otherOrder) {
            TraceLog::info("MIDIStepSequencer::manualLoad: seqsPlaying of " + path +
                           " is in the other byte order; inverting it");
            for (std::int32_t& v : values)
                v = StepGrid::swapped(v);
        }
        grid.setSeqsPlaying(values);
    }
    grid.rebuildUsedNotes();
    return true;
}

} // namespace kestro
