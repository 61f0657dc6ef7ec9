#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/KitModule.h"
#include "engine/module/ClockRegistration.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

class StreamedAudioFileWrite;
struct FileWriteOutcome;

// "Audio File Recorder": a sink with one audio input per channel that
// writes its inputs into WAV, AIFF, FLAC or W64 files while "Recording" is
// on, after every block (a post-block clock listener), in one file or one
// file per channel or channel pair. Takes are named from "File" (take
// numbers, per-file indices, time stamps) and the name is reserved in the
// Streamer's write list so that no player streams it meanwhile.
//
// Threads: file names are accepted, takes started and stopped on the
// instance's owning thread (module commands): "Recording" changed anywhere,
// a parameter link on the render thread included, only posts the command.
// The render thread try-locks the writer table and never opens or waits.
class AudioFileOutput : public KitModule, public ClockListener, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t {
        BitDepthId = 0,
        FileId = 1,
        RecordingId = 2,
        NewFilePerTakeId = 3,
        CurrentTakeId = 4,
        ElapsedTimeId = 5,
        SizeOnDiskId = 6,
        MultipleFilesId = 7,
        ChannelsPerFileId = 8,
        NeverOverwriteId = 9,
        SaveFilenameId = 10,
        NeverAppendId = 11
    };
    static constexpr std::uint32_t kMaxChannels = 64;

    explicit AudioFileOutput(unsigned channels = 2, bool multipleFiles = false);
    ~AudioFileOutput() override;

    bool isRecording() const { return recording_.load(); }
    // The name a take writes: path split in its last component, take
    // number and index added, a time stamp (and a counter) when the name
    // exists and files are never overwritten.
    std::string makeFileName(const std::string& path, bool newFilePerTake, std::int32_t index, bool checkExisting,
                             std::string& lastName);
    // Owning thread.
    void acceptFileName();
    void applyRecording();

    void process() override {}
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // "Elapsed time" and "Size on disk" of the take; a take's file whose
    // writes failed, also after the disk thread closed it, as the module's error.
    void onNonGuiIdle() override;
    // Tests: called by the idle tick while it measures the file on disk, as
    // a render block landing there would.
    static inline void (*duringSizeProbeForTests)(AudioFileOutput&) = nullptr;
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "filename_set" takes a path inside the product's
    // folders.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

private:
    struct Slot {
        StreamedAudioFileWrite* file = nullptr;
        std::unique_ptr<float[]> buffer;
    };

    void startTake();
    void stopTake();
    void closeAllFiles();
    void reportFailedWrites();
    void allocateBuffers();
    void setText(std::int32_t id, const std::string& text, bool fire);
    void setEditable(std::int32_t id, bool editable);
    std::string fileValue();
    bool offline() const;
    std::int32_t channelsPerFileValue();

    const std::uint32_t channels_;
    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::int32_t bits_ = 16;
    std::atomic<std::uint64_t> framesRecorded_{0};
    std::atomic<bool> recording_{false};
    bool multipleFiles_ = false;
    std::int32_t channelsPerFile_ = 1;
    std::string reservedName_;
    std::string lastName_;
    bool newFilePerTake_ = false;
    std::int32_t takeNumber_ = 1;
    bool neverOverwrite_ = false;
    bool timeStamped_ = false;
    bool neverAppend_ = false;
    std::vector<std::string> takePaths_;
    std::int64_t lastShownSeconds_ = -1;
    // What the idle tick measures, apart from the render thread's mutex: a
    // busy mutex loses the block being recorded.
    std::mutex sizeMutex_;
    std::string sizePath_;
    std::size_t sizeFiles_ = 0;
    // The take's files until they are closed or reported failed, also under sizeMutex_.
    struct WrittenFile {
        std::string path;
        std::shared_ptr<const FileWriteOutcome> outcome;
    };
    std::vector<WrittenFile> writtenFiles_;
    bool idleRegistered_ = false;
    ClockRegistration clock_{*this, *this, false};
};

} // namespace kestro
