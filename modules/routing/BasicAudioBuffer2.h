#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/idle/GuiIdleListener.h"
#include "engine/idle/GuiIdleRegistration.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/monitor/AudioDataProvider.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"
#include "modules/routing/BufferSizeRule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestro {

class VorbelContext;

// A record and playback buffer of 1 to 10 channels sharing one allocation
// (N usable samples and 7 guard samples per channel). The plain form loops
// an internal playhead between "In Point" and "Out Point" at a speed read
// per sample, and records at an internal write head; the extended form
// takes play and record positions per sample and reports the loop bounds.
// Resizing and deferred clearing run on the non-GUI idle tick under "VAB";
// the render side only tries that lock and plays silence when it is busy.
// A save copies the loop without "VAB", so the buffer plays on meanwhile.
//
// Loop points are held inside the buffer (a log line names bounds that are
// not), the playhead wraps back into the loop whatever the speed, a speed
// that is not finite counts as 0, and positions are tested as reals.
// "filename_set" takes only paths inside the product's folders.
class BasicAudioBuffer2 : public KitModule, public NonGuiIdleListener, public GuiIdleListener {
public:
    // What the waveform panel reads: the channels, and the play and record
    // markers (fractions of the frames; 0 while inactive).
    class Provider : public AudioDataProvider, public AudioContextProvider {
    public:
        explicit Provider(BasicAudioBuffer2& module) : module_(module) {}
        std::uint32_t getFrameCount() const override;
        std::uint32_t getChannelCount() const override;
        const double* getChannelData(std::uint32_t channel) const override;
        std::int32_t getMarkerCount() const override { return 2; }
        float getMarkerPosition(std::int32_t marker) const override;

    private:
        BasicAudioBuffer2& module_;
    };

    enum ParameterIds : std::int32_t {
        SizeMsId = 0,
        InterpolationId = 1,
        InPointId = 2,
        OutPointId = 3,
        FileId = 4,
        SaveId = 5,
        MonoFilesId = 6,
        ImmediateClearId = 7,
        NeverOverwriteId = 8,
    };
    static constexpr std::uint32_t kGuard = 7;
    static constexpr double kMinSizeMs = 0.00001;
    static constexpr double kMaxSizeMs = 360000.0;
    static constexpr const char* kSetFileCommand = "BUFFER_setFileName";

    explicit BasicAudioBuffer2(std::uint32_t channels = 1, bool extended = false);
    ~BasicAudioBuffer2() override;

    void initDSP() override;
    void dspInfoChanged() override;
    void updateChannelNames() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "filename_set" takes a path inside the product's
    // folders and posts it to the GUI thread; "buffer_clear" clears now or at
    // the next block.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    // Non-GUI idle thread: a requested resize, a deferred clear, then a
    // requested save, whose files go to the media pool on the GUI thread.
    void onNonGuiIdle() override;
    // GUI thread: at most every 50 ms, tells the waveform what changed.
    void OnIdle(double elapsedMs) override;

    Provider* provider() { return provider_.get(); }

    std::uint32_t sampleCount() const { return count_; }
    std::int64_t loopStart() const { return static_cast<std::int64_t>(loop_.load() >> 32); }
    std::int64_t loopEnd() const { return static_cast<std::int64_t>(loop_.load() & 0xFFFFFFFFu); }

private:
    void applySize();
    void applyLoopPoints();
    void clearAll();  // under the lock
    void saveLoop();  // idle thread
    void processExtended(std::int32_t h);
    void processPlain(std::int32_t h);
    // Sample i of the block: the channels read at position (silence when
    // not played), and the clear input acted on.
    void playChannels(std::int32_t i, bool played, std::int32_t mode, double position);
    void clearOnGate(std::int32_t i);
    void recordAt(std::uint32_t r, std::int32_t i);
    double movePlayhead(double speed, double start, double end);

    const std::uint32_t channels_;
    const bool extended_;
    // Control inputs and outputs, after the channel ports.
    const std::uint32_t playGateIn_, positionIn_, recordGateIn_, recordPositionIn_, clearIn_;

    std::unique_ptr<double[]> block_;  // channels x stride; replaced only under mutex_
    std::uint32_t stride_ = 0;
    std::uint32_t allocatedCount_ = 0;
    double allocatedSizeMs_ = 0.0;
    double appliedSizeMs_ = 0.0;  // the size in use, at most the allocated one
    RelaxedAtomic<std::uint32_t> count_{0};
    std::atomic<std::uint64_t> loop_{0};  // start << 32 | end
    RelaxedAtomic<std::int32_t> mode_{4};
    RelaxedAtomic<bool> immediateClear_{false};
    std::atomic<bool> resizePending_{false};
    std::atomic<bool> clearPending_{false};
    std::atomic<bool> savePending_{false};
    RelaxedAtomic<bool> monoFiles_{false};
    RelaxedAtomic<bool> neverOverwrite_{false};
    std::uint64_t saveCounter_ = 0;  // idle thread
    std::mutex saveFileLock_;
    std::string saveFile_;  // "File", copied for the idle thread
    MutexOLD mutex_{"VAB"};
    // Held, before "VAB", by whoever frees or replaces the block or moves
    // its end, and by a save while it copies; never by the render thread.
    std::mutex memoryLock_;
    const BufferSizeRule sizeRule_{kMinSizeMs, kMaxSizeMs};
    NonGuiIdleRegistration idle_{this};
    bool memoryLogged_ = false;

    // Render thread.
    double playPosition_ = 0.0;
    std::uint32_t recordIndex_ = 0;
    bool firstPlay_ = true;
    bool blockPlayed_ = false;
    bool blockRecorded_ = false;
    // Render thread: cleared at an earlier sample of this block, nothing
    // recorded since.
    bool zeroSinceClear_ = false;

    // The markers and change flags for the waveform panel.
    RelaxedAtomic<float> playMarker_{0.0f};
    RelaxedAtomic<float> recordMarker_{0.0f};
    std::atomic<bool> dataChanged_{false};
    std::atomic<bool> played_{false};
    double idleMs_ = 0.0;
    std::unique_ptr<Provider> provider_;
    GuiIdleRegistration guiIdle_{this};

    std::mutex oscFileLock_;
    std::optional<std::string> oscFile_;
};

} // namespace kestro
