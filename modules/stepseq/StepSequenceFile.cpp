#include "modules/stepseq/StepSequenceFile.h"

#include "engine/util/StringUtils.h"
#include "modules/stepseq/StepGrid.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestro {

namespace {
namespace step_file {

// Up to size bytes from the start of a regular file into bytes; false with
// the reason otherwise. Opened without blocking: a FIFO without a writer
// would hold the GUI thread for good, and a device may never end.
bool readStart(const std::string& path, std::uint8_t* bytes, std::size_t size, std::size_t& got, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "is a folder" : "is no regular file";
        ok = false;
    }
    got = 0;
    while (ok && got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

} // namespace step_file
} // namespace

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
    std::vector<std::uint8_t> bytes(kFileBytes);
    std::size_t got = 0;
    std::string why;
    // Nothing of the grid changes unless the file could be read.
    if (!step_file::readStart(systemPath, bytes.data(), bytes.size(), got, why)) {
        TraceLog::error("MIDIStepSequencer::manualLoad cannot read " + path + ": " + why);
        return false;
    }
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
