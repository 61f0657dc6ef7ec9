// Loading files into the pool. Audio is read in chunks of at most 32,768
// frames into one zeroed block holding every kept channel with its guard
// samples; the block is sized by the file's frame count only when the
// file's size can hold that many, else it grows as samples arrive, and it
// ends trimmed to what was read; PVOC
// analyses are converted from their header's layout (either byte order);
// MIDI files go through the reader and MIDIFile::init. A file that fails
// leaves nothing behind.
#include "engine/files/FileUtils.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/LoadProgress.h"
#include "engine/media/MIDIFile.h"
#include "engine/media/MIDIFileReader.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/PVOCHeader.h"
#include "engine/media/Sndfile.h"
#include "engine/media/TAFLFactory.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestro {

namespace {
constexpr std::int64_t kChunkFrames = 32768;
const std::string kDashes(79, '-');

std::string streamed(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

void readLoopInfo(KxAudioFile& file) {
    file.loopStart = 0;
    file.loopEnd = static_cast<std::int32_t>(file.info.frames - 1);
    file.timeSigNumerator = 4;
    file.timeSigDenominator = 4;
    file.bpm = 120.0;
    file.numBeats = 0.0;
    file.rootKey = -1;
    file.looping = true;
    SF_LOOP_INFO loop{};
    Sndfile* sf = file.handle->kind == kBackEndSndfile ? Sndfile::attachedInstance() : nullptr;
    const bool hasLoop =
        sf && sf->sf_command(static_cast<SNDFILE*>(file.handle->backEnd), SFC_GET_LOOP_INFO, &loop, sizeof loop) == 1;
    if (hasLoop) {
        TraceLog::info("file contains some loop info:");
        if (loop.time_sig_num > 0)
            file.timeSigNumerator = loop.time_sig_num;
        else
            TraceLog::error("bad time_sig_num:" + std::to_string(loop.time_sig_num));
        if (loop.time_sig_den > 0)
            file.timeSigDenominator = loop.time_sig_den;
        else
            TraceLog::error("bad time_sig_den:" + std::to_string(loop.time_sig_den));
        // An acid chunk's tempo is any float: an infinite one, or one past
        // the Looper's 999 BPM, is no tempo (nor a row of the pool's info).
        if (loop.bpm > 1.0f && loop.bpm <= 999.0f)
            file.bpm = loop.bpm;
        else
            TraceLog::error("bad bpm:" + streamed(loop.bpm));
        file.looping = loop.loop_mode != 0;
        file.rootKey = static_cast<std::int8_t>(loop.root_key & 0xFF);
        if (loop.num_beats >= 1)
            file.numBeats = loop.num_beats;
        else
            TraceLog::error("bad num_beats:" + std::to_string(loop.num_beats));
    } else {
        TraceLog::info("file does not contain loop info, using the defaults");
    }
    if (file.numBeats == 0.0) {
        file.numBeats = file.info.sampleRate > 0
                            ? file.bpm / 60.0 / file.info.sampleRate * static_cast<double>(file.info.frames)
                            : 0.0;
        if (file.numBeats == 0.0) {
            file.numBeats = 1.0;
            file.looping = false;
        }
        TraceLog::info("guessed number of beats:" + streamed(file.numBeats));
    }
    TraceLog::info("sig: " + std::to_string(file.timeSigNumerator) + "/" + std::to_string(file.timeSigDenominator) +
                   " beats: " + streamed(file.numBeats) + " key: " + std::to_string(int(file.rootKey)) +
                   " loop:" + (file.looping ? "1" : "0") + " bpm:" + streamed(file.bpm));
    TraceLog::info(kDashes);
}

// Reads count interleaved frames as samples: straight from libsndfile in
// the sample type where it can, else through floats.
std::int64_t readInterleaved(AudioFileHandle* handle, Sample* out, std::vector<float>& floats, std::int64_t count,
                             int channels) {
    if constexpr (std::is_same_v<Sample, double>) {
        if (handle->kind == kBackEndSndfile)
            return readAudioFrames(handle, out, count);
        floats.resize(static_cast<std::size_t>(count * channels));
        const std::int64_t got = readAudioFrames(handle, floats.data(), count);
        for (std::int64_t i = 0; i < std::max<std::int64_t>(got, 0) * channels; ++i)
            out[i] = floats[static_cast<std::size_t>(i)];
        return got;
    } else {
        return readAudioFrames(handle, out, count);
    }
}

// Reads the samples into rows grown as they arrive, up to limit frames
// (the file's count when it is believed, else the most a file may keep),
// starting with room for first frames; a compressed file's count is only
// an upper bound, so its storage follows what is decoded. The rows are
// trimmed to what was read, which info.frames then says. False when
// storage could not be had or progress (may be null) was told to stop
// (the file is then refused).
bool readSamples(KxAudioFile& file, std::int64_t limit, std::int64_t first, LoadProgress* progress) {
    constexpr std::int64_t kChunkSamples = 262144;
    const int channels = file.info.channels;
    const int kept = static_cast<int>(file.getNumChannels());
    const std::int64_t chunk = std::max<std::int64_t>(1, std::min(kChunkFrames, kChunkSamples / channels));
    if (!file.allocateStorage(std::min(first, limit)))
        return false;
    std::vector<Sample> interleaved;
    std::vector<float> floats;
    if (channels > 1)
        interleaved.resize(static_cast<std::size_t>(channels * chunk));
    std::int64_t done = 0;
    while (done < limit) {
        if (done == file.storageFrames()) {
            if (!file.resizeStorage(std::min(limit, std::max<std::int64_t>(done * 2, 1024))))
                return false;
        }
        const std::int64_t want = std::min(chunk, file.storageFrames() - done);
        Sample* target = channels == 1 ? file.channelData[0] + done : interleaved.data();
        const std::int64_t got = std::min(readInterleaved(file.handle, target, floats, want, channels), want);
        if (got <= 0)
            break;
        if (channels > 1)
            for (std::int64_t f = 0; f < got; ++f)
                for (int k = 0; k < kept; ++k)
                    file.channelData[k][done + f] = interleaved[static_cast<std::size_t>(f * channels + k)];
        done += got;
        if (progress && !progress->update(done)) {
            TraceLog::info("Mediapool load stopped by the user");
            return false;
        }
    }
    file.info.frames = done;
    return done == file.storageFrames() || file.resizeStorage(done);
}
} // namespace

int MediaPool::internalizeIEEE(const std::string& path) {
    TraceLog::info("Mediapool load " + path);
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    if (!fileExists(systemPath))
        return kMissing;
    if (files.count(path) && !isMissing(path))
        return kAlreadyInPool;
    std::unique_ptr<MediaFile> file;
    const int result = readFile(path, file);
    if (result == kLoaded)
        registerFile(path, file.release(), getFileKind(path));
    return result;
}

int MediaPool::reloadWritten(const std::string& path) {
    if (!files.count(path) || isMissing(path))
        return internalizeIEEE(path);
    TraceLog::info("Mediapool reload " + path);
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    if (!fileExists(systemPath))
        return kMissing;
    std::unique_ptr<MediaFile> file;
    const int result = readFile(path, file);
    if (result == kLoaded)
        replaceFile(path, file.release(), getFileKind(path));
    return result;
}

int MediaPool::readFile(const std::string& path, std::unique_ptr<MediaFile>& out) {
    switch (getFileKind(path)) {
    case kMediaMIDI: return readMIDI(path, out);
    case kMediaPVOC: return readPVOC(path, out);
    default: return readAudio(path, out);
    }
}

int MediaPool::readAudio(const std::string& path, std::unique_ptr<MediaFile>& out) {
    auto file = std::make_unique<KxAudioFile>(path);
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    // Only a regular file: a FIFO or a device would block the open or never end.
    struct stat status {};
    if (::stat(systemPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        TraceLog::error("Mediapool load refused, no regular file: " + path);
        return kUnreadable;
    }
    TraceLog::info(kDashes);
    file->info = AudioFileInfo();
    file->handle = TAFL::Factory::instance().open(systemPath, file->info, TAFL::Factory::kRead);
    if (!file->handle)
        return kUnreadable;
    file->isOpen = true;
    if ((file->info.format & 0xFFFE) != 6 && file->handle->kind == kBackEndSndfile)
        if (Sndfile* sf = Sndfile::attachedInstance())
            sf->sf_command(static_cast<SNDFILE*>(file->handle->backEnd), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    TraceLog::info("Reading audio file and putting it in RAM as IEEE ... ");
    if (file->info.channels <= 0)
        return kNotLoaded; // the destructor closes the handle
    if (file->info.channels > KxAudioFile::kMaxChannels)
        TraceLog::errorf("there is more than %d channels!", KxAudioFile::kMaxChannels);
    // A stream of unknown length (a FLAC still being recorded) reports no
    // count or an absurd one, and a damaged header any count at all: only a
    // count the file's size can hold decides the storage up front.
    // Uncompressed samples are where the count says (libsndfile bounds it
    // by the data); a compressed file's count only bounds what is decoded.
    constexpr std::int64_t kFirstSamples = 1 << 20;
    const std::int64_t claimed = file->info.frames;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    const std::int64_t plausible = KxAudioFile::plausibleFrames(file->info, fileSize);
    const bool believed = claimed > 0 && claimed <= plausible && claimed <= KxAudioFile::kMaxFrames;
    if (!believed)
        TraceLog::info("frame count " + std::to_string(claimed) + " not believed, reading to the end");
    const std::int64_t limit = believed ? claimed : KxAudioFile::kMaxFrames;
    const bool compressed = static_cast<std::uint64_t>(plausible) > fileSize;
    const std::int64_t first =
        believed && !compressed ? claimed : std::max<std::int64_t>(1, kFirstSamples / file->getNumChannels());
    std::unique_ptr<LoadProgress> progress;
    if (LoadProgressMaker* maker = loadProgressMaker(); maker && believed && claimed >= LoadProgressMaker::kMinFrames)
        progress = maker->make(path, claimed);
    const bool read = readSamples(*file, limit, first, progress.get());
    progress.reset();
    if (!read)
        return kNotLoaded;
    if (believed && file->info.frames < claimed)
        TraceLog::info("read less than anticipated: " + std::to_string(file->info.frames) + " instead of " +
                       std::to_string(claimed) + " assuming compressed file with estimation");
    if (!believed && file->info.frames == KxAudioFile::kMaxFrames)
        TraceLog::errorf("audio file longer than %lld frames, the rest is left out",
                         static_cast<long long>(KxAudioFile::kMaxFrames));
    readLoopInfo(*file);
    file->makeGuardCopies();
    closeAudioFileHandle(file->handle);
    file->handle = nullptr;
    file->isOpen = false;
    out = std::move(file);
    return kLoaded;
}

int MediaPool::readPVOC(const std::string& path, std::unique_ptr<MediaFile>& out) {
    auto file = std::make_unique<PVOCFile>(path);
    std::string error;
    if (!readPVOCFile(path, *file))
        return kBadFormat;
    out = std::move(file);
    return kLoaded;
}

int MediaPool::readMIDI(const std::string& path, std::unique_ptr<MediaFile>& out) {
    auto file = std::make_unique<MIDIFile>(path);
    if (!readMIDIFile(*file))
        return kBadFormat;
    if (!file->readOk()) {
        // Refused header (no usable division): nothing is published.
        return kBadFormat;
    }
    file->init();
    out = std::move(file);
    return kLoaded;
}

} // namespace kestro
