#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/media/MediaPoolUser.h"
#include "engine/module/KitModule.h"
#include "engine/module/MIDINoteMonitor.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceRegistration.h"
#include "modules/midiseq/TempoLine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

class MIDIFile;

// Plays a standard MIDI file of the media pool in an endless loop, all
// tracks merged onto one output, at the file's tempo times "Speed"; runs
// free publishing its own transport, or follows a source's tempo and play
// state (a stop rewinds it and ends its notes).
//
// A chosen file waits as pending and is installed on one side at a time:
// by the block engine, which only tries the hand-over lock (a busy block
// is empty), or by the idle tick while nothing processes the module.
// Media-pool references are taken and dropped off the render thread; a
// file the engine replaced is released at the next idle tick.
class MIDIFileLooper : public KitModule,
                       public SyncSource,
                       public MediaPoolUser,
                       public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { FileId = 0, ShortcutId = 1, SpeedId = 2, KeepPositionId = 3 };
    static constexpr double kMinSpeed = 0.001, kMaxSpeed = 32.0;
    static constexpr std::size_t kEventRoom = 4096;

    explicit MIDIFileLooper(int outputs = 1);
    ~MIDIFileLooper() override;

    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread, once per block before any module runs.
    void connectListeners() override;
    std::string getSourceUID() const override { return getUID(); }
    // Render thread: hands the prepared events on.
    void process() override;
    // Main thread.
    void onNonGuiIdle() override;
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) override;

    double position() const { return position_; }
    double tempo() const { return tempo_; }
    bool hasFile() const { return current_.load() != nullptr; }
    std::size_t releasesWaiting();

private:
    void updateMediaReference(const MIDIFile* file);
    // Caller holds handOver_.
    bool installLocked();
    void runEngine();
    double playOn(const MIDIFile* file, bool following, bool& wrapped);

    NonGuiIdleRegistration idle_{this};
    std::mutex handOver_;  // pending and current file; the render thread only tries it
    const MIDIFile* pending_ = nullptr;
    std::atomic<const MIDIFile*> current_{nullptr};
    // Files the engine replaced, released (removeRef) on the idle tick.
    std::array<const MIDIFile*, 8> released_{};
    RelaxedAtomic<bool> filePending_{false};
    RelaxedAtomic<bool> installedNotice_{false};  // log the new file's tempo on the idle tick
    std::size_t unusableTempos_ = 0;              // under handOver_: the installed file's, logged with it
    RelaxedAtomic<bool> slavingNotice_{false};    // log a change of following on the idle tick

    RelaxedAtomic<double> speed_{1.0};
    RelaxedAtomic<bool> keepPosition_{false};
    RelaxedAtomic<double> position_{0.0};
    RelaxedAtomic<double> tempo_{120.0};
    RelaxedAtomic<std::uint64_t> lastProcessed_{0};

    // Render thread.
    bool slaved_ = false, previousSlaved_ = false;
    bool running_ = true, previousRunning_ = false;
    bool wrapped_ = false;
    double sampleCounter_ = 0.0;
    std::uint64_t barIndex_ = 0;
    bool closeHeld_ = false;  // under handOver_: a new file was installed
    std::vector<MIDIEvent> events_;
    MIDINoteMonitor held_{16, 16 * 128};  // every key of every channel: a file's notes carry no cents
    TempoLine line_;
    SyncSourceRegistration sources_{*this, &dspInfo};
};

} // namespace kestro
