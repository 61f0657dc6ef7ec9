#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/KitModule.h"
#include "engine/sync/MusicalTime.h"
#include "engine/sync/SampleLine.h"
#include "engine/sync/SyncSource.h"
#include "engine/module/ClockRegistration.h"
#include "engine/sync/SyncSourceRegistration.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

// A sync source driven by signals: a playing gate, a tempo, a reset trigger,
// a position offset and a loop. The inputs of a block are read after it
// (post-block tick) and published at the start of the next one, so
// listeners see them one block late.
class SyncCreator : public KitModule, public ClockListener, public SyncSource {
public:
    enum ParameterIds : std::int32_t { NumeratorId = 0, DenominatorId = 1 };
    enum Inputs : std::uint32_t {
        PlayingIn,
        TempoIn,
        ResetIn,
        OffsetIn,
        LoopingIn,
        CycleStartIn,
        CycleEndIn,
        InputCount
    };

    SyncCreator();
    ~SyncCreator() override;

    // GUI thread.
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    std::string getSourceUID() const override { return getUID(); }

    // Render thread.
    void process() override {}
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    void connectListeners() override;

private:
    void applyRequestedSignature(bool atBarLine = false);
    void advance(std::int32_t n);
    // Sets the record at ppq (>= 0) in the bars that follow on from the bar
    // starting at barStart.
    void placeRecord(double ppq, double barStart);

    ClockRegistration clock_{*this, *this, false};
    SyncSourceRegistration sources_{*this, &dspInfo};
    std::atomic<std::int32_t> requestedNumerator_{4};
    std::atomic<std::int32_t> requestedDenominator_{4};

    // Render thread only.
    MusicalTime record_;
    std::int32_t numerator_ = 4;
    std::int32_t denominator_ = 4;
    double tempo_ = 120.0;
    double offset_ = 0.0;
    std::int32_t samplesSinceReset_ = 0;
    double runningPpq_ = 0.0;
    // While playing on, runningPpq_ comes from the samples counted since its
    // anchor; a reset or a loop leaves another value and takes a new one.
    SampleLine line_;
    double publishedPpq_ = 0.0;
    double runningBarStart_ = 0.0;
    bool playing_ = false;
    bool looping_ = false;
    bool reset_ = false;
    bool previousPlaying_ = false;
    bool previousLooping_ = false;
    double cycleStart_ = 0.0;
    double cycleEnd_ = 0.0;
    double previousCycleStart_ = 0.0;
    double previousCycleEnd_ = 0.0;
};

} // namespace kestro
