#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/media/MediaPoolUser.h"
#include "engine/module/KitModule.h"
#include "engine/module/MIDINoteMonitor.h"
#include "engine/sync/MusicalTime.h"
#include "engine/sync/SyncSource.h"
#include "engine/threads/MutexOLD.h"
#include "engine/sync/SyncSourceRegistration.h"
#include "modules/midiseq/MIDIFileWindow.h"
#include "modules/midiseq/TempoLine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class MIDIFile;
class MIDIFilePlayerPanelState;

// Plays a standard MIDI file of the media pool, all tracks merged onto one
// output or each track on an output of its own (up to 32 or 64). Running
// free it advances by the file's tempo map times "Speed", loops or stops at
// the end, and publishes its transport as a sync source; following another
// source it plays at that source's position and tempo, wraps with its loop
// and may take over its play state.
//
// The block's work happens in connectListeners, at the start of the block
// (render thread); process only hands the prepared events on. The file, the
// position and the prepared events are guarded by "VMFP", which the render
// thread only tries: a busy block is empty.
//
// When the followed source appears or goes, the engine stops looping at
// once; the log lines and the "Loop Mode" parameter (off, and editable only
// while running free) follow on the non-GUI idle tick.
class MIDIFilePlayer : public KitModule, public SyncSource, public MediaPoolUser, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t {
        FilePathId = 0,
        PlayId = 1,
        SpeedId = 2,
        LoopModeId = 3,
        HomeId = 4,
        FileChoiceId = 5,
        ShortcutId = 6,
        FollowTransportId = 7,
        ResetAtEndId = 8,
    };
    static constexpr double kMinSpeed = 0.001, kMaxSpeed = 32.0;
    static constexpr std::size_t kEventRoom = 2048;  // per output, reserved at construction
    // Held notes a monitor keeps: every key of every channel, as a file's
    // notes carry no cents.
    static constexpr std::size_t kHeldRoom = 16 * 128;

    // GUI thread; outputs is 1 (merged), 32 or 64.
    explicit MIDIFilePlayer(int outputs = 1);
    ~MIDIFilePlayer() override;

    void initDSP() override;
    // Render thread, once per block before any module runs.
    void connectListeners() override;
    std::string getSourceUID() const override { return getUID(); }
    // Render thread: hands the prepared events to the outputs.
    void process() override;

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void getOSCMethods(std::vector<std::string>& names) override;
    bool getOSCMethodHelp(const std::string& method, std::string& help) override;
    // OSC thread: "midifile_seek" (normalised), "position_set" (quarter
    // notes or bar.beat.tick); positions outside the file are refused.
    void handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) override;
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // A missing file the choice names is there now: the player takes it as
    // when the choice is set.
    void mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) override;
    // Non-GUI idle tick: shows a change of following that the engine noted.
    void onNonGuiIdle() override;

    // Not the render thread. Positions at x times the file's length; refused
    // while following a source or outside the file.
    void seek(double x);
    // Not the render thread. False (nothing changes) without a file or
    // outside 0 .. length.
    bool setPosition(double quarterNotes);
    bool setPosition(const std::string& musicalTime);

    // "no info yet", or "trks:3 bpm:120.00 4/4 ppq:12.50/64.00".
    std::string getInfoText();

    // Read by the panel on its idle tick, written by the engine without a lock.
    struct PanelFlags {
        std::atomic<std::int32_t> fileState{-1};  // 1 a file, 0 none, -1 not told yet
        std::atomic<bool> reset{false};           // the end put the position back to 0
        std::atomic<bool> positionRefresh{false};
    };
    PanelFlags& panelFlags() { return panel_; }

    bool merged() const { return merged_; }
    std::int32_t outputs() const { return outputs_; }
    bool isPlaying() const { return playing_; }
    double position() const { return position_; }
    double tempo() const { return tempo_; }
    double fileLength();
    bool hasFile();
    // Tests: hold "VMFP" as a busy thread would.
    MutexOLD& fileMutex() { return mutex_; }

private:
    void declareParameters();
    void loadByName();
    void chooseFromList();
    void installLocked(const MIDIFile* file);
    void refusedLocked(std::uint64_t tracks);
    void runEngine();
    void followTransport(const SyncInfo* info);
    bool endOfFile();
    double followWindow(const SyncInfo& info, std::int32_t b);
    double freeWindow(bool& wrapped, std::int32_t b);
    void emitSegment(double from, double to, const midi_file_window::BlockPart& part, std::int32_t b);
    // Every note ended at offset 0; afterBlock keeps the events the block prepared before them.
    void closeAllHeld(bool afterBlock = false);
    // The held notes of the first `used` outputs ended at offset, after the events prepared.
    void closeHeldAt(std::int32_t offset, std::int32_t used);
    // The followed source moved from `from` to `to` in the file: the held
    // notes whose end it passed over (forward), or which it will start
    // again (back), end at offset 0.
    void endNotesAcross(double from, double to);
    // Hands the monitors the events prepared since the last call in this block.
    void monitorPrepared();
    void firePlay(bool on);
    void setPositionLocked(double quarterNotes);
    std::int32_t outputsInUse() const;
    void postError(const std::string& text);

    const std::int32_t outputs_;
    const bool merged_;
    MutexOLD mutex_;  // "VMFP"

    // Cached parameter values: written by parameterChanged, read by the engine.
    RelaxedAtomic<bool> playing_{false};
    RelaxedAtomic<double> speed_{1.0};
    RelaxedAtomic<bool> loop_{false};
    RelaxedAtomic<bool> followTransport_{false};
    RelaxedAtomic<bool> resetAtEnd_{false};

    // Under "VMFP".
    const MIDIFile* file_ = nullptr;
    RelaxedAtomic<bool> installed_{false};  // file_ is set: read by the engine before it tries the lock
    std::string filePath_;  // the path the pool reference is held on
    RelaxedAtomic<double> position_{0.0};
    RelaxedAtomic<double> tempo_{120.0};
    std::uint64_t barIndex_ = 0;
    bool wrapped_ = false;
    // loadByName is filling the pool itself, holding mutex_ (GUI thread).
    bool loadingByName_ = false;
    RelaxedAtomic<bool> repositioned_{false};
    std::atomic<bool> fileReplaced_{false};  // set by installLocked, taken by the engine
    std::vector<std::vector<MIDIEvent>> prepared_;  // one per output in use (merged: one)
    std::vector<MIDINoteMonitor> monitors_;
    std::array<std::size_t, 64> monitored_{};  // per output: the prepared events its monitor has seen

    // Render thread.
    bool previousPlaying_ = false;
    bool slaved_ = false;
    bool previousSlaved_ = false;
    bool slavedWithRecord_ = false;
    double sampleCounter_ = 0.0;
    TempoLine line_;
    SyncSourceRegistration sources_{*this, &dspInfo};
    NonGuiIdleRegistration idle_{this};

    // Changes of the published record that a file change asks the engine
    // for, which alone writes the record.
    static constexpr std::int32_t kRecordChanged = 1, kRecordReset = 2;
    std::atomic<std::int32_t> recordRequest_{0};

    // Set by the engine when following starts (1) or ends (0), taken by the
    // idle tick; -1 when nothing waits.
    std::atomic<std::int32_t> slavingNotice_{-1};

    MusicalTime positionRecord_;
    std::string infoText_;
    PanelFlags panel_;
};

} // namespace kestro
