#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace kestro {

class StreamedAudioFileRead;
struct StreamBuffer;

// "Audio File Player": plays one audio file of any length from disk through
// a StreamedAudioFileRead, at a speed of 0.1 to 2 with the file's rate
// converted to the engine's, looped or not. 1 to 64 outputs, one per file
// channel; extra outputs are silent, extra file channels are not played.
//
// Threads: openFile runs on the instance's owning thread (a module command)
// or on a recall; it holds the file mutex. The render thread only try-locks
// it. Play, Home and seeks from any thread, a parameter link on the render
// thread included, are handed to the render thread as requests, so no
// thread but the file's owner ever waits or opens a file.
class AudioFileStreamer : public KitModule {
public:
    enum ParameterIds : std::int32_t {
        AudioFileId = 0,
        PlayId = 1,
        HomeId = 2,
        LoopModeId = 3,
        SpeedId = 4,
        FrameCountId = 5
    };
    static constexpr std::uint32_t kMaxOutputs = 64;
    static constexpr float kMaxRatio = 16.0f;

    explicit AudioFileStreamer(unsigned outputs = 2);
    ~AudioFileStreamer() override;

    // True when a file is open afterwards; failures go to the instance as an
    // error event and leave the module without a file. A path that cannot be
    // opened stays in "Audio File" (a block-size change opens it once the
    // file is there); an empty path empties it.
    bool openFile(const std::string& path);
    // Any thread: the next block moves to frame, bounded to the file.
    void seek(std::int64_t frame);
    StreamedAudioFileRead* getAudioFile() const { return reader_; }
    std::uint64_t getPosition() const;
    bool isPlaying() const { return playing_.load(std::memory_order_relaxed); }
    // For the panel's idle tick: 1 a file was opened, 0 none, -1 nothing
    // new since the last call; and whether playback stopped on its own.
    std::int32_t takeFileState() { return fileState_.exchange(-1); }
    bool takeStopped() { return stoppedForPanel_.exchange(false); }

    void process() override;
    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "audiofile_set" takes a path inside the product's
    // folders (none clears the file); "audiofile_seek" a frame.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

private:
    static constexpr std::int64_t kNoSeek = std::numeric_limits<std::int64_t>::min();

    void closeFile();
    void setFrameCount(double frames);
    void applyRequests(double frames);
    // Render thread, under the file mutex: the buffer of block k or null
    // (an underflow). The previous block is given back.
    StreamBuffer* fetchBlock(std::uint32_t k, bool synchronous);
    void renderFrom(const StreamBuffer& buffer, std::uint32_t from, std::uint32_t count, double t, float ratio);
    void renderWrapped(const StreamBuffer& buffer, std::uint32_t count, float ratio, double frames);
    void zeroOutputs(std::uint32_t first, std::uint32_t last, std::uint32_t from);
    void announceStop();

    std::mutex fileMutex_;
    StreamedAudioFileRead* reader_ = nullptr;
    StreamBuffer* current_ = nullptr;
    std::uint32_t preRoll_ = 0;
    std::atomic<std::uint32_t> fileChannels_{0};
    std::atomic<std::uint32_t> renderedChannels_{0};
    std::atomic<bool> hasFile_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> stopNotice_{false};
    std::atomic<bool> loop_{false};
    std::atomic<double> speed_{1.0};
    std::atomic<bool> startRequest_{false};
    std::atomic<bool> homeRequest_{false};
    std::atomic<std::int64_t> seekRequest_{kNoSeek};
    std::atomic<double> position_{0.0};
    std::atomic<std::int32_t> fileState_{-1};
    std::atomic<bool> stoppedForPanel_{false};
};

} // namespace kestro
