#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/core/RelaxedAtomic.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/media/MIDIFileWriter.h"
#include "engine/module/KitModule.h"
#include "engine/sync/MusicalTime.h"
#include "engine/threads/MutexOLD.h"
#include "modules/midiseq/DueQueue.h"
#include "modules/midiseq/TakeClock.h"
#include "modules/midiseq/TakeFile.h"
#include "modules/midiseq/TakeTempos.h"
#include "engine/module/ClockRegistration.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// Records the MIDI reaching its input into a standard MIDI file: "Recording"
// on starts a take (at once at 120 BPM in 4/4, or, following a sync source,
// at that source's next bar start with its tempo and metre), off ends it on
// the main thread, which writes the file and may offer it to the media pool.
//
// A sink: it pulls its own input after each block (post-block clock). The
// take's stores are reserved off the render thread and guarded by "VMFR",
// which the render side only tries (a busy block is not stored); past the
// events' room only note offs are still stored. The tempo entries' room
// grows from the idle tick.
class MIDIFileRecorder : public KitModule, public NonGuiIdleListener, public ClockListener {
public:
    enum ParameterIds : std::int32_t {
        FileId = 0,
        RecordingId = 1,
        ElapsedId = 2,
        NewFileId = 3,
        CurrentTakeId = 4,
        AddToPoolId = 5,
        NeverOverwriteId = 6,
        SaveFilenameId = 7,
        Type1Id = 8,
    };
    static constexpr const char* kEndCommand = "VMFR_endRecording";
    static constexpr std::size_t kEventRoom = 65536;
    static constexpr std::size_t kHeldRoom = 16 * 128;

    MIDIFileRecorder();
    ~MIDIFileRecorder() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Main thread: "VMFR_endRecording" ends the take.
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // Render thread, after each block.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // Main thread: room for the tempo entries; "Elapsed time" while recording.
    void onNonGuiIdle() override;
    void process() override {}

    bool isRecording() const { return recording_; }
    double recordingTime() const { return time_; }
    // Main thread: writes the take and ends the recording.
    void endRecording();

protected:
    // Render thread: the block's input, pulled from the cables (nothing pulls
    // a sink). Tests that feed the input themselves replace it.
    virtual void pullInputs(std::uint64_t sampleTime) { gatherInputs(sampleTime, true); }

private:
    void start();
    // Render thread: starts a waiting take on the source's next bar, at
    // startOffset; true when it starts on a bar the record does not name yet.
    bool startWhenSynced(const SyncInfo* info, std::int32_t& startOffset);
    // The tempo and metre entries a followed block brings.
    void noteTempoLocked(const SyncInfo* info, bool startedMidBar);
    void addTempoLocked(double at, const SyncInfo& info);
    void setText(std::int32_t id, const std::string& text);
    // Main thread: velocity-0 note ons at end for the notes the take leaves held.
    static void closeHeldNotes(std::multimap<double, MIDIEvent>& events, double end);

    ClockRegistration clock_{*this, *this, false};
    NonGuiIdleRegistration idle_{this};
    MutexOLD mutex_;  // "VMFR": the take's stores

    RelaxedAtomic<bool> armed_{false};
    RelaxedAtomic<bool> recording_{false};
    RelaxedAtomic<double> time_{0.0};  // quarter notes since the take started

    // Under "VMFR".
    DueQueue<double> events_;
    TakeTempos tempos_;               // ascending, one per time
    TakeClock takeClock_;             // the take's time from its frames
    double lastBarStart_ = -1.0;
    double barTime_ = 0.0;
    double lastTempo_ = 120.0;

    // Main thread.
    std::string fileText_;
    TakeSettings take_;
    bool addToPool_ = false;
    std::int32_t takeCounter_ = 0;
    // A switch-off posted the end command and the take has not ended yet.
    bool endPending_ = false;
    MusicalTime elapsed_;
};

} // namespace kestro
