#pragma once

#include "engine/idle/GuiIdleRegistration.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/monitor/AudioDataProvider.h"
#include "modules/audiofile/AudioRegionStreamer.h"
#include "modules/audiofile/FileLoopInfo.h"
#include "modules/audiofile/PoolFileModule.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

class KxAudioFile;
class MediaPool;

// "Looper": loops a media-pool file in time with the host's tempo and bars
// (following a sync source) or at the file's own tempo, through a timeline
// of regions that the region streamer plays. Every pool file has a record
// of loop settings, loaded into the parameters when it is chosen and saved
// as "FileLoopInfos".
//
// Threads: the file is handed over under a lock the render thread only
// tries; the timeline is rebuilt into storage sized at construction. A
// pending file is installed by the block or, while the module is not
// processed, by the idle tick: never both (one atomic claim).
class AudioFileLooper2 : public PoolFileModule,
                         public AudioContextProvider,
                         public GuiIdleListener,
                         public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t {
        AudioFileId, ShortcutId, MasterAmplitudeId, FileAmplitudeId, InterpolationId, NumeratorId, DenominatorId,
        BeatsId, TempoId, InPointId, OutPointId, MeterAdaptationId, StretchTypeId, PitchShiftId, GrainSizeId,
        UpdateLoopPointsId
    };

    AudioFileLooper2();
    ~AudioFileLooper2() override;

    void process() override;
    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void preSave() override;
    void postLoad() override;
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // A record saved with the layout is kept; else the file's own is made.
    void mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) override;

    // The play marker, relative to the file's frames; 0 without a file.
    std::int32_t getMarkerCount() const override { return 1; }
    float getMarkerPosition(std::int32_t marker = 0) const override;
    // GUI thread: tells the wave views when the play marker moved.
    void OnIdle(double elapsedMs) override;
    // Installs a pending file while the module is not processed.
    void onNonGuiIdle() override;
    const std::map<std::string, FileLoopInfo>& records() const { return records_; }
    double timelineLength() const { return streamer_ ? streamer_->timelineLength() : 0.0; }

private:
    void selectFile();
    void loadRecordIntoParameters(bool setUserMaxima, bool grainBeforePitch);
    void setAndApply(std::int32_t id, double value);
    void applyInOut(std::int32_t id, bool recalculateBeats);
    void makeStreamer();
    void followContext();
    void leaveContext();
    void switchToPending();
    void rebuild(const struct SyncInfo* sync);
    FileLoopInfo* record();

    std::unique_ptr<AudioRegionStreamer> streamer_;
    std::vector<AudioRegion> regions_;
    // Gains, ramped linearly over the ramp length.
    float masterTarget_ = 0, masterCurrent_ = 0, masterStep_ = 0;
    float fileTarget_ = 0, fileCurrent_ = 0, fileStep_ = 0;
    std::atomic<bool> rampActive_{false};
    std::atomic<bool> rampStart_{false};
    std::uint32_t rampLength_ = 256;
    std::uint32_t rampRemaining_ = 0;
    LoopedFile current_;
    LoopedFile pending_;
    std::atomic<bool> switchPending_{false};
    std::atomic<bool> hasEntry_{false};
    bool previouslySynced_ = false;
    double position_ = 0.0;
    FileLoopInfo settings_;
    FileLoopInfo lastBlock_;
    double lastHostBar_ = 4.0;
    std::string selected_;
    std::map<std::string, FileLoopInfo> records_;
    bool loading_ = false;
    std::atomic<bool> rebuildForced_{false};
    // Held by whoever touches the current file: the block or the idle tick.
    std::atomic<bool> claim_{false};
    std::atomic<std::uint64_t> lastBlockTime_{0};
    GuiIdleRegistration guiIdle_{this};
    NonGuiIdleRegistration idle_{this};
    double idleTime_ = 0.0;
    mutable float lastMarker_ = 0.0f;
};

} // namespace kestro
