/*
 * Holds an audio file's samples in memory and, on a separate path, writes float frames out to a
 * new file. For a load, info needs its channel count before allocateStorage or resizeStorage sizes
 * the rows, and makeGuardCopies comes after the samples are in, as it copies from them. Writing
 * runs setupWrite, then write as often as needed, then finishWrite, which the destructor calls if
 * nobody has. Both paths share info, handle and isOpen; writing_ tells which of them opened the
 * handle and so how it is closed.
 */
#include "engine/media/KxAudioFile.h"

#include "engine/files/FileUtils.h"
#include "engine/media/AudioFileDataProvider.h"
#include "engine/media/MediaPool.h"
#include "engine/media/Sndfile.h"
#include "engine/media/TAFLFactory.h"
#include "engine/media/WavFmtExtension.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <sys/stat.h>

namespace kestro {

namespace {
// The library's name for a format code, or "Unknown".
std::string formatName(std::int32_t code) {
    Sndfile* sf = Sndfile::attachedInstance();
    if (!sf)
        return "Unknown";
    // SFC_GET_FORMAT_INFO takes the code in the format field and fills in the name. It needs no
    // open file, hence the null handle.
    SF_FORMAT_INFO format{};
    format.format = code;
    if (sf->sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) != 0 || !format.name)
        return "Unknown";
    return format.name;
}

// Only a regular file has a size to show: a folder put in the file's place
// reads as 2^63 - 1 bytes once opened, and opening a FIFO waits for a
// writer for good.
std::size_t sizeOnDisk(const std::string& path) {
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    struct stat status {};
    if (systemPath.empty() || ::stat(systemPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

// Halves go up: 2.5 gives 3 and -2.5 gives -2.
std::int64_t nearest(double x) { return static_cast<std::int64_t>(std::floor(x + 0.5)); }
} // namespace

KxAudioFile::KxAudioFile(std::string filePath) : path(std::move(filePath)) {}

KxAudioFile::~KxAudioFile() {
    // Views let go before the samples do.
    provider_.reset();
    // finishWrite clears isOpen itself and does the extra steps a written file needs; a handle
    // from a load is just closed.
    if (writing_)
        finishWrite();
    else if (isOpen)
        closeAudioFileHandle(handle);
    freeStorage();
}

AudioDataProvider* KxAudioFile::dataProvider() const {
    // Made on the first call and then shared by later ones; mutable lets this const method keep
    // it. There is no lock, so calls from two threads could both create one.
    if (!provider_)
        provider_ = std::make_unique<AudioFileDataProvider>(*this);
    return provider_.get();
}

std::uint32_t KxAudioFile::getNumChannels() const {
    // info.channels keeps the declared number, while the rows follow this clamped one: a file that
    // declares 70 channels gets 64 rows.
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(info.channels, 0, kMaxChannels));
}

void KxAudioFile::freeStorage() {
    if (sampleRows) {
        // The rows lie in one block that starts at row 0, so two deletes free them whatever the
        // channel count. channelData points into the same block and has to be cleared with it.
        delete[] sampleRows[0];
        delete[] sampleRows;
    }
    sampleRows = nullptr;
    storageFrames_ = 0;
    std::fill(std::begin(channelData), std::end(channelData), nullptr);
}

std::int64_t KxAudioFile::plausibleFrames(const AudioFileInfo& fileInfo, std::uint64_t fileSize) {
    constexpr std::uint64_t kMaxFramesPerByte = 4096;
    std::uint64_t bytesPerSample = 0;
    // These containers name the samples they decode to, not what they store.
    const std::int32_t container = fileInfo.format & SF_FORMAT_TYPEMASK;
    const bool compressed = container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG || container == SF_FORMAT_MPEG;
    // A sub-format not listed below leaves bytesPerSample at 0 and so gets the generous limit of
    // the compressed containers.
    switch (compressed ? 0 : fileInfo.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: bytesPerSample = 1; break;
    case SF_FORMAT_PCM_16: bytesPerSample = 2; break;
    case SF_FORMAT_PCM_24: bytesPerSample = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bytesPerSample = 4; break;
    case SF_FORMAT_DOUBLE: bytesPerSample = 8; break;
    default: break;
    }
    // A channel count of 0 or less would otherwise divide by zero or turn into a huge unsigned
    // number.
    const auto channels = static_cast<std::uint64_t>(std::max(fileInfo.channels, 1));
    // Kept below 2^63 whatever the size: no product here can wrap.
    const std::uint64_t size = std::min<std::uint64_t>(fileSize, std::uint64_t{1} << 50);
    // Both divisions round down, so a partial last frame is not counted: 1,003 bytes of 16-bit
    // stereo give 501 samples, then 250 frames. The other branch reaches at most 2^50 * 4,096 =
    // 2^62.
    return static_cast<std::int64_t>(bytesPerSample > 0 ? size / bytesPerSample / channels : size * kMaxFramesPerByte);
}

std::size_t KxAudioFile::storageBytes() const {
    if (!sampleRows)
        return 0;
    return getNumChannels() * static_cast<std::size_t>(storageFrames_) * sizeof(Sample);
}

bool KxAudioFile::allocateStorage(std::int64_t frames) {
    // Freeing first leaves resizeStorage nothing to copy, and the old and new blocks are not in
    // memory together.
    freeStorage();
    return resizeStorage(frames);
}

// Builds the new block completely before it drops the old one, so a failed allocation costs
// nothing, but both exist during the copy. Guard samples are not carried over: they are zero until
// makeGuardCopies runs again. info.frames is left to the caller.
bool KxAudioFile::resizeStorage(std::int64_t frames) {
    // Only the kept channels get rows, so both factors are small and the
    // product below cannot wrap.
    const std::size_t channels = getNumChannels();
    if (channels == 0 || frames < 0 || frames > kMaxFrames) {
        TraceLog::errorf("internalizeIEEE - refused storage for %zu channels of %lld frames", channels,
                         static_cast<long long>(frames));
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(frames) + kGuardBefore + kGuardAfter;
    static_assert(kMaxChannels * (std::size_t{kMaxFrames} + kGuardBefore + kGuardAfter) <
                  SIZE_MAX / sizeof(Sample));
    // nothrow turns a request too big for memory into a null that is handled below. The trailing
    // () zeroes the block, which guard samples and unfilled frames rely on.
    auto** rows = new (std::nothrow) Sample*[channels];
    Sample* block = rows ? new (std::nothrow) Sample[channels * stride]() : nullptr;
    if (!block) {
        delete[] rows;
        TraceLog::errorf("internalizeIEEE - couldn't allocate: %zu", channels * stride);
        return false;
    }
    // The old rows are read for the present channel count, so info.channels must not have grown
    // since they were made.
    const std::int64_t keep = std::min(frames, storageFrames_);
    for (std::size_t k = 0; k < channels; ++k) {
        // With 1,000 frames the stride is 1,041: row 1 starts at block + 1,041 and its first real
        // sample is at block + 1,043.
        rows[k] = block + k * stride;
        if (sampleRows && keep > 0)
            std::copy_n(channelData[k], keep, rows[k] + kGuardBefore);
    }
    // Has to follow the copy, which reads the old block, and precede the assignments below, since
    // freeStorage resets the same members.
    freeStorage();
    sampleRows = rows;
    storageFrames_ = frames;
    for (std::size_t k = 0; k < channels; ++k)
        channelData[k] = rows[k] + kGuardBefore;
    return true;
}

void KxAudioFile::copyFrames(std::uint32_t channel, std::int64_t start, std::int64_t count, float* out) const {
    const Sample* data = channel < getNumChannels() ? channelData[channel] : nullptr;
    const std::int64_t frames = getNumFrames();
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t at = start + i;
        // Tests each index, so a window may hang over either end: with 100 frames, start -2 and
        // count 4 give 0, 0, data[0], data[1]. A channel without a row gives silence.
        out[i] = data && at >= 0 && at < frames ? static_cast<float>(data[at]) : 0.0f;
    }
}

void KxAudioFile::makeGuardCopies() {
    const std::int64_t frames = info.frames;
    // Shorter files keep the zeros from the allocation as guards. The second test stops writes
    // beyond the rows when info.frames claims more than they hold.
    if (frames < 8 || frames > storageFrames_)
        return;
    for (std::uint32_t k = 0; k < getNumChannels(); ++k) {
        Sample* data = channelData[k];
        // With 10 frames, data[10] to data[19] repeat data[0] to data[9], data[20] to data[48]
        // become 0, and data[-2] and data[-1] take data[8] and data[9].
        for (int i = 0; i < kGuardAfter; ++i)
            data[frames + i] = i < frames ? data[i] : Sample(0);
        data[-2] = data[frames - 2];
        data[-1] = data[frames - 1];
    }
}

bool KxAudioFile::getInfo(std::vector<MediaInfoRow>& rows) {
    using namespace media_rows;
    char text[64];
    addText(rows, "File", path);
    addText(rows, "Filename", MediaPool::instance().getShortcutName(path));
    addText(rows, "Type", formatName(info.format));
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(info.sampleRate));
    addInteger(rows, "Sample Rate", info.sampleRate, text);
    const std::uint32_t channels = getNumChannels();
    if (channels == 1)
        std::snprintf(text, sizeof text, "%s", "mono");
    else if (channels == 2)
        std::snprintf(text, sizeof text, "%s", "stereo");
    else
        std::snprintf(text, sizeof text, "%u %s", channels, "channels");
    addInteger(rows, "Channels", channels, text);
    // The low 16 bits hold the sub-format alone; with the container bits left in, the library
    // would name the container again.
    addText(rows, "Encoding", formatName(info.format & 0xFFFF));
    std::snprintf(text, sizeof text, "%u", getNumFrames());
    addInteger(rows, "Frames", getNumFrames(), text);
    const std::size_t fileSize = sizeOnDisk(path);
    addInteger(rows, "File Size", static_cast<std::int64_t>(fileSize), fileSize ? sizeText(fileSize) : std::string());
    // What the pool really holds for the file.
    const std::size_t ram = storageBytes();
    addInteger(rows, "RAM Usage", static_cast<std::int64_t>(ram), sizeText(ram));
    std::snprintf(text, sizeof text, "%f", bpm);
    addInteger(rows, "BPM", nearest(bpm), text);
    std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(timeSigNumerator), static_cast<int>(timeSigDenominator));
    // The number counts thirty-second notes, so the row has an integer value: 4/4 gives 32 and 7/8
    // gives 28. 3/4 and 6/8 both give 24 and differ only in their text.
    const double signature = timeSigDenominator != 0 ? 32.0 * timeSigNumerator / timeSigDenominator : 0.0;
    addInteger(rows, "Time Sig", nearest(signature), text);
    std::snprintf(text, sizeof text, "%f", numBeats);
    addInteger(rows, "Num Beats", nearest(numBeats), text);
    return true;
}

std::int32_t KxAudioFile::writeFormatFor(const std::string& filePath, std::int32_t& bits, std::int32_t channels,
                                         std::int32_t wavexMode) {
    const auto dot = filePath.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : filePath.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::int32_t format = 0;
    if (extension == "aiff" || extension == "aif") {
        format = SF_FORMAT_AIFF;
    } else if (extension == "wav") {
        // In mode 1, 16-bit stereo stays plain WAV, while 24-bit mono or 16-bit with 6 channels
        // becomes extensible.
        const bool extensible = wavexMode == 2 || (wavexMode == 1 && (bits > 23 || channels > 2));
        format = extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
    } else if (extension == "flac") {
        format = SF_FORMAT_FLAC;
        // bits is a reference, so the caller sees the change too; setupWrite tests it afterwards.
        if (bits == 32)
            bits = 24; // FLAC holds no float samples
    } else {
        return 0;
    }
    switch (bits) {
    case 32: return format | SF_FORMAT_FLOAT;
    case 24: return format | SF_FORMAT_PCM_24;
    case 16: return format | SF_FORMAT_PCM_16;
    default: return 0;
    }
}

bool KxAudioFile::setupWrite(std::int32_t sampleRate, std::int32_t bits, std::int32_t channels,
                             std::int32_t wavexMode) {
    info = AudioFileInfo();
    info.sampleRate = sampleRate;
    info.channels = channels;
    info.format = writeFormatFor(path, bits, channels, wavexMode);
    if (info.format == 0)
        return false;
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    handle = TAFL::Factory::instance().open(systemPath, info, TAFL::Factory::kWrite);
    if (!handle)
        return false;
    if (handle->kind == kBackEndSndfile) {
        // Makes the library scale floats of -1..1 to the full integer range. A FLAC asked for with
        // 32 bits gets this as well, since bits is 24 by now.
        if (Sndfile* sf = Sndfile::attachedInstance(); sf && bits != 32)
            sf->sf_command(static_cast<SNDFILE*>(handle->backEnd), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        WavFmtExtension::reserve(static_cast<SNDFILE*>(handle->backEnd), info.format);
    }
    // Set last: on a new object, a refused format or a failed open leaves both flags false, and
    // the destructor has nothing to close.
    isOpen = true;
    writing_ = true;
    writeFailed_ = false;
    framesWritten_ = 0;
    return true;
}

bool KxAudioFile::finishWrite() {
    // A repeated call, such as the destructor's after an explicit one, gives the earlier result
    // again and does not close twice.
    if (!writing_)
        return !writeFailed_;
    writing_ = false;
    isOpen = false;
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    // Frames that write already counted may still sit in the encoder and be lost at the close, so
    // the count goes along and the result can turn false here.
    const bool complete = closeWrittenAudioFile(handle, systemPath, info.format, framesWritten_);
    handle = nullptr;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        WavFmtExtension::complete(systemPath);
    if (!complete && !writeFailed_)
        TraceLog::error("Error while writing " + path + ": the frames the encoder held at the close were not written");
    writeFailed_ = writeFailed_ || !complete;
    return !writeFailed_;
}

bool KxAudioFile::write(const float* interleaved, std::int64_t frames) {
    if (!isOpen || !handle || handle->kind != kBackEndSndfile)
        return false;
    Sndfile* sf = Sndfile::attachedInstance();
    if (!sf)
        return false;
    // The count is in frames, not samples: for stereo, interleaved must hold 2 * frames floats.
    const std::int64_t written = sf->sf_writef_float(static_cast<SNDFILE*>(handle->backEnd), interleaved, frames);
    if (written > 0)
        framesWritten_ += written;
    if (written == frames)
        return true;
    // A short write (full disk) would otherwise leave a recording that looks complete.
    if (!writeFailed_) {
        char text[128] = {};
        sf->sf_error_str(static_cast<SNDFILE*>(handle->backEnd), text, sizeof text);
        TraceLog::error("Error while writing " + path + ": " + text);
    }
    // Stays set even if later writes succeed, so finishWrite still reports the gap.
    writeFailed_ = true;
    return false;
}

} // namespace kestro
