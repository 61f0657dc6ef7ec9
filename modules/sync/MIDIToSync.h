#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/sync/SyncSource.h"
#include "engine/module/ClockRegistration.h"
#include "engine/sync/SyncSourceRegistration.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

struct MIDIEvent;

// A sync source that follows incoming MIDI clock: the tempo estimated from
// groups of timing clocks, Start, Continue, Stop and Song Position Pointer,
// and the position snapped to the count of clocks every few measures. The
// MIDI of a block is read after it and published at the start of the next;
// the estimate reaches the "Tempo" parameter on the idle tick.
class MIDIToSync : public KitModule, public ClockListener, public SyncSource, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t {
        OverrideId = 0,
        TempoId = 1,
        NumeratorId = 2,
        DenominatorId = 3,
        ResyncId = 4,
        GroupSizeId = 5,
        RoundId = 6
    };

    MIDIToSync();
    ~MIDIToSync() override;

    // GUI thread.
    bool init(VorbelContext* context, DSPInfo* info) override;
    // Moved into another context (a DSP adapter's), the post-block tick
    // follows to its clock.
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    std::string getSourceUID() const override { return getUID(); }
    // Non-GUI idle thread: "Tempo" shows the estimate when it moved.
    void onNonGuiIdle() override;

    // Render thread.
    void process() override {}
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // One block's MIDI, read at the block's sample time: the work of the tick.
    void readBlock(const std::vector<MIDIEvent>& events, std::uint64_t sampleTime);

    double tempoEstimate() const { return estimate_; }
    std::uint64_t clockCounter() const { return counter_; }

private:
    void timingClock(const MIDIEvent& event, std::uint64_t sampleTime);
    void advance();
    std::uint64_t resyncPeriod(std::int32_t numerator, std::int32_t denominator) const;

    ClockRegistration clock_{*this, *this, false};
    SyncSourceRegistration sources_{*this, &dspInfo};

    // Written by parameter changes, read by the render thread.
    std::atomic<bool> override_{false};
    std::atomic<double> overrideTempo_{120.0};
    std::atomic<std::int32_t> requestedNumerator_{4};
    std::atomic<std::int32_t> requestedDenominator_{4};
    std::atomic<std::int32_t> measuresPerResync_{1};
    std::atomic<std::int32_t> groupSize_{30};
    std::atomic<bool> rounding_{false};

    // Render thread only.
    double estimate_ = 120.0;
    std::int32_t counted_ = 0;
    double intervalSum_ = 0.0;
    std::uint64_t counter_ = 0;
    std::uint64_t period_ = 96;
    std::uint64_t lastResync_ = 0;
    // The last clock's stamp and its time by its sample, in nanoseconds.
    double previousStampNs_ = 0.0;
    double previousSampleNs_ = 0.0;
    bool hasPreviousClock_ = false;
    double quarterNotesPerBar_ = 4.0;

    // Written by the render thread, shown by the idle tick.
    std::atomic<double> foundTempo_{120.0};
    double shownTempo_ = 120.0;  // idle tick only
    NonGuiIdleRegistration idle_{this};
};

} // namespace kestro
