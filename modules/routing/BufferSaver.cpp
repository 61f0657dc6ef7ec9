/*
 * Writes a span of buffer samples to audio files, either one file per channel or one file with all
 * channels interleaved under a single name. save() picks a name for each file through freePath()
 * and pathFor(), then writeOne() pulls the samples in chunks through the caller's Reader into a
 * temporary file and renames it into place. The chunk buffer is allocated once and shared by the
 * files of a save. Only paths whose rename succeeded are returned.
 */
#include "modules/routing/BufferSaver.h"

#include "engine/config/Config.h"
#include "engine/files/FileUtils.h"
#include "engine/media/KxAudioFile.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace kestro {

namespace {
namespace buffer_saver {

// A free name: the plain one, or when overwriting is refused and it is
// taken, the time-stamped one, then that with _1, _2, ... until free.
std::string freePath(const BufferSaver::Request& r, std::int32_t channel) {
    const std::string plain = BufferSaver::pathFor(r.file, r.counter, channel, "");
    if (!r.neverOverwrite || !fileExists(plain))
        return plain;
    const std::string stamp = fileTimeStamp();
    std::string path = BufferSaver::pathFor(r.file, r.counter, channel, stamp);
    for (int n = 1; fileExists(path) && n < 10000; ++n)
        path = BufferSaver::pathFor(r.file, r.counter, channel, stamp + "_" + std::to_string(n));
    return path;
}

bool writeOne(const BufferSaver::Request& r, const std::string& path, std::uint32_t first, std::uint32_t count,
              std::int32_t wavex, const BufferSaver::Reader& read, std::vector<float>& chunk) {
    // Written beside the file and renamed over it, so that a save that fails
    // keeps the file saved there before. The extension chooses the format.
    const std::string target = resolveSaveTarget(path);
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "v1.2/loop" has no extension here, while
    // "v1.2/loop.wav" has ".wav".
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
    const std::string temporary = createFileBeside(target, &chunk, ".saving" + extension);
    auto file = std::make_unique<KxAudioFile>(temporary);
    if (temporary.empty() || !file->setupWrite(r.sampleRate, 32, static_cast<std::int32_t>(count), wavex)) {
        removeFile(temporary);
        TraceLog::errorf("BufferSaver: cannot create %s; nothing saved there", path.c_str());
        return false;
    }
    // Frames per chunk, rounded down so that frames times channels fit the buffer: 1000 samples
    // and 3 channels would give 333. The count must not be 0, which save() sees to.
    const std::int64_t step = static_cast<std::int64_t>(BufferSaver::kChunkSamples / count);
    bool ok = true;
    for (std::int64_t at = r.start; ok && at <= r.end; at += step) {
        // The end is inclusive, hence the + 1: from 0 to 9 in steps of 4, the chunks have 4, 4 and
        // 2 frames.
        const std::int64_t n = std::min(step, r.end - at + 1);
        if (!read(at, n, first, count, chunk.data())) {
            TraceLog::errorf("BufferSaver: the buffer changed while saving %s; the file is dropped", path.c_str());
            ok = false;
        } else if (!file->write(chunk.data(), n)) {
            ok = false;  // logged by the file
        }
    }
    // A FLAC file gets its last frames at the close.
    ok = file->finishWrite() && ok;
    // The writer is destroyed before the file is synced and renamed. The sync comes before the
    // rename so that the final name is not given to data still waiting to be written out.
    file.reset();
    if (ok && syncFile(temporary) && replaceFile(temporary, target))
        return true;
    removeFile(temporary);
    return false;
}

} // namespace buffer_saver
} // namespace

std::string BufferSaver::pathFor(const std::string& file, std::uint64_t counter, std::int32_t channel,
                                 const std::string& stamp) {
    // "take.wav" with counter 7, channel 1 and no stamp becomes "take_0007_1.wav". A negative
    // channel leaves that part out, and a counter above 9999 simply takes more digits.
    const auto dot = file.rfind('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "wav" : file.substr(dot + 1);
    char number[32];
    std::snprintf(number, sizeof number, "%04llu", static_cast<unsigned long long>(counter));
    std::string path = base;
    path.append("_").append(number);
    if (channel >= 0)
        path.append("_").append(std::to_string(channel));
    if (!stamp.empty())
        path.append("_").append(stamp);
    return path.append(".").append(extension);
}

std::vector<std::string> BufferSaver::save(const Request& request, const Reader& read) {
    std::vector<std::string> written;
    // An end equal to the start is still valid and saves one frame.
    if (request.file.empty() || request.channels == 0 || request.end < request.start)
        return written;
    std::int32_t wavex = 1;
    readConfigInt("DiskIO.wavex", wavex);
    std::vector<float> chunk(kChunkSamples);
    if (request.monoFiles) {
        for (std::uint32_t c = 0; c < request.channels; ++c) {
            const std::string path = buffer_saver::freePath(request, static_cast<std::int32_t>(c));
            // A channel that fails is left out of the result, and the remaining channels are still
            // tried.
            if (buffer_saver::writeOne(request, path, c, 1, wavex, read, chunk))
                written.push_back(path);
        }
    } else {
        const std::string path = buffer_saver::freePath(request, -1);
        if (buffer_saver::writeOne(request, path, 0, request.channels, wavex, read, chunk))
            written.push_back(path);
    }
    return written;
}

} // namespace kestro
