#pragma once

#include "engine/core/VersionedPair.h"
#include "engine/module/KitModule.h"
#include "engine/sync/MusicalTime.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceRegistration.h"
#include "modules/sync/TripleBuffer.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

// A free-running transport inside a layout: plays, pauses, locates and loops
// in bars and beats at its own tempo and publishes the result to its
// followers once per block.
//
// Parameters, OSC and the panel never touch the render thread's state: they
// hand requests over through atomics, and read back the copy of the
// position, loop points and play state that each block publishes.
class SyncTransport : public KitModule, public SyncSource {
public:
    enum ParameterIds : std::int32_t {
        PlayId = 0,
        PauseId,
        HomeId,
        RewindId,
        FFId,
        EndId,
        BPMId,
        NumeratorId,
        DenominatorId,
        LoopModeId,
        InPPQId,
        OutPPQId
    };

    // What the render thread last published, for the panel.
    struct Snapshot {
        MusicalTime current;
        MusicalTime in;
        MusicalTime out;
        bool playing = false;
        // Moves asked for up to this count are in current.
        std::uint64_t movesTaken = 0;
    };

    SyncTransport();
    ~SyncTransport() override;

    // GUI thread.
    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    std::string getSourceUID() const override { return getUID(); }

    // OSC receive thread.
    // OSC receive thread: "in_set", "out_set" and "position_set" take a PPQ
    // float or a musical time text.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    // Render thread.
    void process() override {}
    void connectListeners() override;

    // Any thread but the render thread. The in or out point from bar.beat.tick
    // text (music) or decimal quarter notes; ppq receives the point's position
    // and the result is its text. A point before the in point moves it.
    std::string setIn(const std::string& text, bool music, double& ppq);
    std::string setOut(const std::string& text, bool music, double& ppq);
    // The absolute move of Home, End and the panel's position control.
    void setPosition(double ppq);

    // Any thread but the render thread: a copy of the latest published state,
    // with a move asked for since then already made, so a stopped transport
    // moves at once for its readers.
    Snapshot snapshot();
    // A move or a bar step waits for the next playing block.
    bool hasPendingMove() const { return pendingPosition_.load() != -1.0 || pendingStep_.load() != 0.0; }
    // True once after the loop points or the signature changed.
    bool takeDisplayChanged() { return displayChanged_.exchange(false); }

private:
    std::string setPoint(bool in, const std::string& text, bool music, double& ppq);
    void step(double bars);
    // With readers_ held.
    Snapshot snapshotLocked();
    void askMoveLocked(double ppq);
    void applySignature();
    void advance();

    // Requests, from any thread.
    std::atomic<bool> play_{false};
    std::atomic<bool> pause_{false};
    std::atomic<bool> loopMode_{false};
    std::atomic<double> tempo_{120.0};
    std::atomic<std::int32_t> requestedNumerator_{4};
    std::atomic<std::int32_t> requestedDenominator_{4};
    // The loop points (in, out), written and read as one pair so that a
    // block never takes one point of a change with the other of the state
    // before: the in-before-out rule moves both.
    VersionedPair<double> points_{0.0, 512.0};
    // Taken by the next playing block; -1 and 0 mean none.
    std::atomic<double> pendingPosition_{0.0};
    std::atomic<double> pendingStep_{0.0};
    // Taken by the next block whether playing or not; NaN means none.
    std::atomic<double> move_;
    // Counts the moves asked for, so readers know which the render thread
    // has made.
    std::atomic<std::uint64_t> movesAsked_{0};
    // A position message that moved nothing still counts as a change.
    std::atomic<bool> positionTouched_{false};
    std::atomic<bool> displayChanged_{false};
    std::atomic<bool> playingSeen_{false};
    SyncSourceRegistration sources_{*this, &dspInfo};

    // Render thread only.
    MusicalTime current_;
    MusicalTime in_;
    MusicalTime out_;
    std::int32_t numerator_ = 4;
    std::int32_t denominator_ = 4;
    double samplePosition_ = 0.0;
    // The last block published playing: the next advances by its frames at
    // its tempo and rate.
    std::int32_t playedFrames_ = 0;
    double playedTempo_ = 120.0;
    double playedRate_ = 0.0;
    // The playing position is anchorPpq_ plus anchorSamples_ at the anchor's
    // tempo and rate, while the position stays the one left (anchorEnd_).
    double anchorPpq_ = 0.0;
    double anchorSamples_ = 0.0;
    double anchorTempo_ = 0.0;
    double anchorRate_ = 0.0;
    double anchorEnd_ = std::numeric_limits<double>::quiet_NaN();
    bool playing_ = false;
    bool positionChanged_ = false;
    bool signatureChanged_ = false;
    bool barBoundary_ = true;
    double trackedBarStart_ = 0.0;
    bool previousPlaying_ = false;
    bool previousLoopMode_ = false;
    double previousIn_ = 0.0;
    double previousOut_ = 0.0;

    std::uint64_t movesTaken_ = 0;

    TripleBuffer<Snapshot> published_;
    // Orders the readers among themselves; the render thread never takes it.
    std::mutex readers_;
    // Readers only, under readers_: the last move asked for.
    double lastMove_ = -1.0;
};

} // namespace kestro
