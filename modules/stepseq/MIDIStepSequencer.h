#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceRegistration.h"
#include "modules/stepseq/PlayList.h"
#include "modules/stepseq/StepEventMap.h"
#include "modules/stepseq/StepGrid.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestro {

// Sixteen channels of one-bar loops of up to 32 steps (a step is a 32nd
// note), each channel playing one of 64 sequences, or, in Playlist Mode, a
// list of events choosing bar by bar every channel's sequence, the tempo and
// the step count. It runs at its own tempo and publishes its transport as a
// sync source, or follows another source's position, tempo and bar.
//
// The block's work happens in connectListeners, before any module is pulled
// (render thread): a loop's notes are turned into an event map when the loop
// starts, and each block emits the map's events between two positions.
// process only copies the prepared events. The grid, the channel choices and
// the play list are edited on the GUI thread without a lock (StepGrid,
// PlayList); the render thread reads them only when it rebuilds the map.
class MIDIStepSequencer : public KitModule, public SyncSource {
public:
    enum ParameterIds : std::int32_t {
        BPMId = 0,
        SequenceId = 1,
        StepsId = 2,
        ChannelId = 3,
        PlaylistModeId = 4,
        PlayId = 5,
        FirstChannelSequenceId = 6,   // "Sequence for Channel 1"
        LastChannelSequenceId = 21,   // "Sequence for Channel 16"
    };
    // The most events one block sends: a whole loop, the notes still held at
    // a wrap and the all-notes-off list; reserved at construction.
    static constexpr std::size_t kOutputRoom = StepEventMap::kCapacity + 16u * 128u + 32u;

    // GUI thread.
    MIDIStepSequencer();
    ~MIDIStepSequencer() override;

    void initDSP() override;
    void start() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Layout attributes (StepSequenceStorage), on the thread that saves or loads.
    void preSave() override;
    void postLoad() override;

    // Render thread, once per block before any module runs.
    void connectListeners() override;
    std::string getSourceUID() const override { return getUID(); }
    // Render thread: hands the prepared events on.
    void process() override;

    // GUI thread: the .vmsd file of the 64 sequences and the channel choices.
    // A failure is logged and shown as the module's error message; false.
    bool saveSequenceFile(const std::string& path);
    bool loadSequenceFile(const std::string& path);

    StepGrid& grid() { return grid_; }
    PlayList& playList() { return playList_; }
    // Read by the panel and the canvas without a lock.
    double blockStartInBar() const { return blockStartInBar_; }
    bool playMirror() const { return playMirror_; }
    std::uint32_t currentEvent() const { return currentEvent_; }
    bool isRunning() const { return running_; }

private:
    void declareParameters();
    void playBlock();
    void slavingChanged(bool slaved);
    void requestStop();
    void runTransport(bool slaved, const SyncInfo* master);
    void advance(bool slaved, const SyncInfo* master);
    void buildEventMap(bool restart);
    void addChannelNotes(int channel, std::int32_t sequence, int steps);
    void setSignatureFromSteps(int steps);
    double freeTempo() const;
    static double followedTempo(const SyncInfo& master);
    // Running free: the position the given samples after this block's start.
    double freePositionAfter(std::int32_t samples) const;
    // One pass of the loop within a block: following, it begins `lead`
    // quarter notes after the block's start (before it when negative: what
    // the source passed over), at `start` in the loop, and the block covers
    // `advance` quarter notes; running free, the anchor places it.
    struct Pass {
        bool following;
        double advance;
        double lead;
        double start;
    };
    // The block's sample on which the pass's position key falls, within 0 .. B - 1.
    std::int32_t sampleOf(const Pass& pass, double key) const;
    // Emits the map's events with keys in [from, to) on their samples.
    void emitRange(const Pass& pass, double from, double to);
    void closeHeldNotes(std::int32_t offset);
    // The followed source moved from `from` to `to` in the loop: the held
    // notes whose note off it passed over (forward), or whose note on it
    // will play again (back), end at offset 0.
    void endNotesAcross(double from, double to);
    void append(std::uint8_t status, std::uint8_t note, std::uint8_t velocity, std::int32_t offset);

    StepGrid grid_;
    PlayList playList_;
    SyncSourceRegistration sources_{*this, &dspInfo};

    // Cached parameters: written by parameterChanged, read by the engine.
    RelaxedAtomic<double> bpm_{120.0};
    RelaxedAtomic<std::int32_t> steps_{32};
    RelaxedAtomic<bool> playlistMode_{false};
    RelaxedAtomic<bool> playRequest_{false};
    RelaxedAtomic<bool> stopRequest_{false};
    RelaxedAtomic<bool> playMirror_{false};
    RelaxedAtomic<std::uint32_t> currentEvent_{0};
    RelaxedAtomic<std::uint32_t> nextEvent_{0};
    RelaxedAtomic<double> blockStartInBar_{0.0};
    RelaxedAtomic<bool> running_{false};

    // Render thread.
    bool previousSlaved_ = false;
    double tempo_ = 120.0;
    double ppqPerSample_ = 0.0;
    double position_ = 0.0;       // quarter notes into the bar
    double sampleCounter_ = 0.0;
    // Running free: the position at anchorSample_ and the tempo and 60 x rate
    // since then (a tempo of 0: take a new anchor).
    double anchorPosition_ = 0.0;
    double anchorSample_ = 0.0;
    double anchorTempo_ = 0.0;
    double anchorSecondsRate_ = 0.0;
    double barStart_ = 0.0;       // quarter notes since playback started
    double barLength_ = 4.0;
    bool endedOnLoopEnd_ = false; // the last block reached the loop end without wrapping
    // Where the last block ended in the loop and its length, in quarter
    // notes, running free or following; NaN before the first block of a run.
    double followedEnd_ = std::numeric_limits<double>::quiet_NaN();
    double followedBlock_ = 0.0;
    bool signaturePending_ = false;
    int pendingSteps_ = 32;
    StepEventMap eventMap_;
    bool held_[16][128] = {};
    std::vector<MIDIEvent> out_;
};

} // namespace kestro
