#pragma once

#include "engine/module/KitModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class StreamedAudioFileWrite;

// "Audio Buffer": a stereo buffer of up to five seconds, in whole blocks,
// that passes its inputs through, captures them or plays the buffer back,
// always through a gain ramped within each block. While "Recording" is on
// the left buffer channel goes, row by row, into an audio file that is
// offered to the media pool once it is closed, unless a write failed (a
// full disk): then the module shows the error and the pool never gets it.
//
// Threads: the file is opened on the instance's owning thread (a module
// command posted by "Recording") and handed to the render thread, which
// writes through the streamed writer (directly when offline). Every end of
// a recording is taken by the render thread at a block boundary; the close
// runs on the disk thread (at once when offline) and the media-pool load is
// posted only after it. Recording turned on again before the last take
// has ended opens the next one once the render thread has posted that end.
class AudioBuffer : public KitModule {
public:
    enum ParameterIds : std::int32_t {
        BufferModeId = 0,
        BufferSizeId = 1,
        BitDepthId = 2,
        FileId = 3,
        RecordingId = 4,
        PlaybackAmplitudeId = 5,
        ClearBufferId = 6
    };
    enum Inputs : std::uint32_t { LeftIn, RightIn };
    enum Outputs : std::uint32_t { LeftOut, RightOut };
    enum Mode : std::int32_t { Bypass = 0, Capture = 1, Playback = 2, NoMode = 3 };

    AudioBuffer();
    ~AudioBuffer() override;

    std::int32_t totalBlocks() const { return totalBlocks_; }
    std::int32_t usedBlocks() const { return usedBlocks_.load(); }
    bool isWriting() const { return writer_ != nullptr; }

    void process() override;
    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;

private:
    // One take's close, passed from thread to thread: the owning thread
    // fills a free notice and queues the close, the disk thread sets failed
    // and then Closed, the render thread pools the take and frees the
    // notice, or marks it Failed for the owning thread to report and free.
    // Each take has its own, so a close never overwrites an earlier one's
    // outcome; path is written only while the notice is Free.
    struct CloseNotice {
        enum State : std::int32_t { Free, Closing, Closed, Failed };
        std::atomic<std::int32_t> state{Free};
        std::atomic<bool> failed{false};
        std::string path;
    };
    // More takes closing at once than any disk thread lags behind.
    static constexpr std::size_t kCloseNotices = 16;
    using CloseNotices = std::array<CloseNotice, kCloseNotices>;

    void allocateBuffers();
    void updateUsedBlocks();
    void openRecording();
    void endRecording();
    void finishClose();
    void takeCloseNotices();
    void reportFailedCloses();
    void postPoolLoad(const std::string& path);
    void reportFailedRecording(const std::string& path);
    bool offline() const;

    std::vector<Sample> left_;
    std::vector<Sample> right_;
    std::vector<float> row_;
    std::int32_t totalBlocks_ = 0;
    std::int32_t blockSize_ = 0;
    std::atomic<std::int32_t> usedBlocks_{0};
    std::int32_t position_ = 0;
    std::atomic<std::int32_t> mode_{NoMode};
    std::int32_t lastMode_ = NoMode;
    double currentGain_ = 0.0;
    std::atomic<double> amplitude_{1.0};
    std::atomic<std::int32_t> bits_{16};
    std::atomic<bool> clearRequest_{false};
    // Opened off the render thread, installed by the next block.
    std::atomic<StreamedAudioFileWrite*> pending_{nullptr};
    std::atomic<bool> stopRequest_{false};
    StreamedAudioFileWrite* writer_ = nullptr;     // render thread
    // Set with pending_ by the owning thread, cleared by the render thread
    // when that take ends: while it holds, a take may still be written.
    std::atomic<bool> taking_{false};
    // Owning thread: Recording went off since the last take opened; it
    // came on again while that take was still to end, so its end opens the next.
    bool stopAsked_ = false;
    bool reopen_ = false;
    std::atomic<StreamedAudioFileWrite*> ending_{nullptr};
    bool floats_ = false;
    // Shared with the disk thread's notices, which may outlive the module.
    std::shared_ptr<CloseNotices> notices_ = std::make_shared<CloseNotices>();
    std::size_t nextNotice_ = 0; // owning thread
};

} // namespace kestro
