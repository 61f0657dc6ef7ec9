#pragma once

#include "engine/core/Sample.h"
#include "engine/media/AudioFileInfo.h"
#include "engine/media/MediaFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kestro {

class AudioDataProvider;
class AudioFileDataProvider;

// An audio file read wholly into memory (by the pool's loader), or a file
// being written by a recorder (setupWrite, write, then delete).
//
// Storage of a loaded file: one row per kept channel (at most 64) of
// frames + 41 samples, the samples from index 2, with copies of the last
// two samples before them and of samples 0..38 after them (files of at least
// 8 frames), so interpolating readers may index -2 .. frames + 38 around
// channelData[k] without tests. While loading, the rows may hold more
// frames than the file turns out to have; the loader trims them.
// Samples are normalised to -1..1 at the file's own rate. The data never
// changes after the load: any thread holding a pool reference may read it.
class KxAudioFile : public MediaFile {
public:
    static constexpr int kMaxChannels = 64;
    static constexpr int kGuardBefore = 2;
    static constexpr int kGuardAfter = 39;

    explicit KxAudioFile(std::string path);
    ~KxAudioFile() override;

    bool getInfo(std::vector<MediaInfoRow>& rows) override;
    int getKind() const override { return kMediaAudio; }

    std::uint32_t getNumFrames() const { return static_cast<std::uint32_t>(info.frames); }
    // At most 64.
    std::uint32_t getNumChannels() const;
    // index below 64 and getNumChannels().
    Sample* getChannelData(std::uint32_t index) const { return channelData[index]; }
    double sampleRate() const { return info.sampleRate; }
    // GUI thread: the file's samples for waveform views; its listeners hear
    // the data go when the file is deleted.
    AudioDataProvider* dataProvider() const;
    // Copies frames start .. start + count - 1 of channel k into out; frames
    // outside the file are 0. Any thread holding a reference; no allocation.
    void copyFrames(std::uint32_t channel, std::int64_t start, std::int64_t count, float* out) const;

    // Opens path for writing: bits 16, 24 or 32 (float); wavexMode 0/-1 plain
    // WAV, 1 WAVE_FORMAT_EXTENSIBLE above 2 channels or 23 bits, 2 always.
    // The container follows the extension (wav, aif/aiff, flac). False when
    // the extension, the bits or the open are refused.
    bool setupWrite(std::int32_t sampleRate, std::int32_t bits, std::int32_t channels, std::int32_t wavexMode);
    // Appends interleaved frames. False (logged once per file, with the
    // path) when the library wrote fewer frames than given, e.g. a full disk.
    bool write(const float* interleaved, std::int64_t frames);
    // Closes the file being written; false (logged once, with the path) when
    // a write failed or the file lacks frames its encoder held at the close.
    bool finishWrite();
    bool writeFailed() const { return writeFailed_; }

    // The format code chosen by setupWrite for these arguments, 0 when refused.
    static std::int32_t writeFormatFor(const std::string& path, std::int32_t& bits, std::int32_t channels,
                                       std::int32_t wavexMode);

    // The most frames a loaded file keeps: positions are 32-bit.
    static constexpr std::int64_t kMaxFrames = 0x7FFFFFFF - kGuardBefore - kGuardAfter;

    // The most frames a file of fileSize bytes with info's format and
    // channels can plausibly hold: its bytes over the bytes of a frame for
    // uncompressed samples, 4,096 frames a byte for compressed ones (FLAC's
    // longest block of one repeated value, 65,535 frames, still costs some
    // 16 bytes). A count above it, like no count (0, or the largest one a
    // stream of unknown length reports), is not to be believed.
    static std::int64_t plausibleFrames(const AudioFileInfo& info, std::uint64_t fileSize);

    // Allocates zeroed storage for info's channels and frames rows of
    // frames (0 .. kMaxFrames); false, logged, on failure (nothing kept).
    bool allocateStorage(std::int64_t frames);
    // Moves the samples to zeroed rows of frames, keeping the first
    // min(frames, old) of each; false, logged, on failure (the old rows
    // stay as they were).
    bool resizeStorage(std::int64_t frames);
    // Frames the rows have room for (guard samples aside).
    std::int64_t storageFrames() const { return storageFrames_; }
    // Bytes the rows hold for samples (their few guard samples aside): the
    // file's RAM figure.
    std::size_t storageBytes() const;
    // Fills the guard copies of every kept channel (needs >= 8 frames).
    void makeGuardCopies();

    std::string path;
    Sample* channelData[kMaxChannels] = {};
    Sample** sampleRows = nullptr;
    bool isOpen = false;
    AudioFileHandle* handle = nullptr;
    AudioFileInfo info;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
    double numBeats = 4.0;
    double bpm = 120.0;
    std::int8_t rootKey = -1;
    bool looping = false;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 1;

private:
    void freeStorage();

    std::int64_t storageFrames_ = 0;
    bool writeFailed_ = false;
    bool writing_ = false; // opened by setupWrite, not by the loader
    std::int64_t framesWritten_ = 0;
    mutable std::unique_ptr<AudioFileDataProvider> provider_;
};

} // namespace kestro
