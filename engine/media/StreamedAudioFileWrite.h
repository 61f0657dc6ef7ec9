#pragma once

#include "engine/media/AudioFile.h"
#include "engine/media/FileWriteOutcome.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// A file recorded from the render thread: interleaved float samples are
// gathered in buffers of two seconds, each full one written by the disk
// thread. The first buffer and a spare exist before the first block, so
// steady recording neither allocates nor blocks. In offline rendering the
// owner writes directly instead. A file of 16- or 24-bit integers stores
// x as the nearest integer to x * 2^15 or x * 2^23, within its range: the
// scale its samples are read back with, so what was read is written back
// unchanged.
class StreamedAudioFileWrite : public AudioFile {
public:
    enum Container : std::int32_t { kWAV = 0, kAIFF = 1, kFLAC = 2, kW64 = 3 };

    // Creates (or, with append, opens and continues) path; throws
    // AudioFileException "Can not open file for writing : " + path.
    // wavVariant: 0 WAV, 1 extensible above 23 bits or 2 channels, 2 always.
    // Any thread but the render thread; needs the Streamer.
    StreamedAudioFileWrite(const std::string& path, std::int32_t container, std::int32_t wavVariant,
                           std::int32_t sampleRate, std::int32_t bits, std::int32_t channels, bool append);
    ~StreamedAudioFileWrite() override;

    // count interleaved samples (frames x channels), at most two seconds per
    // buffered call. Direct: written now on this thread. Render thread when
    // buffered; the owner serialises write, flush and the close.
    void write(const float* samples, std::uint32_t count, bool direct);

    void executeRequest(IORequest& request) override;
    void freeBuffers() override {}
    void flush() override;

    // The format word for the arguments (bits may change: FLAC holds no floats).
    static std::int32_t formatFor(std::int32_t container, std::int32_t wavVariant, std::int32_t& bits,
                                  std::int32_t channels);

    // True once the library wrote fewer samples than given (a full disk),
    // or, once closed, the file lacks frames its encoder held at the close;
    // logged once with the path. Any thread.
    bool writeFailed() const { return outcome_->failed.load(); }
    // Made with the file; the owner may keep it past the close.
    std::shared_ptr<const FileWriteOutcome> outcome() const { return outcome_; }
    std::uint32_t capacity() const { return size; }

private:
    void checkWritten(std::int64_t written, std::int64_t wanted);
    void fail(const std::string& what);
    IORequest* nextRequest();
    // samples as the library is to store them (see the class).
    void toStored(const float* samples, float* out, std::uint32_t count) const;

    class Streamer* streamer_ = nullptr; // taken once: its instance() locks
    IORequest* current_ = nullptr;
    IORequest* spare_ = nullptr;
    std::uint64_t used_ = 0;
    std::int64_t framesBefore_ = 0;   // what a continued file held
    std::int64_t samplesWritten_ = 0; // by the library, on the writing thread
    std::shared_ptr<FileWriteOutcome> outcome_ = std::make_shared<FileWriteOutcome>();
    float integerScale_ = 0.0f;   // 2^15 or 2^23 for integer files, 0 for floats
    std::unique_ptr<float[]> directRoom_; // integer files: one run of a direct write
    std::uint32_t directRun_ = 0;         // samples, whole frames
};

} // namespace kestro
