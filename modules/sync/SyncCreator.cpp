#include "modules/sync/SyncCreator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/sync/SyncHostTime.h"
#include "engine/sync/SyncSourceManager.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/sync/SyncSignature.h"

#include <cmath>

namespace kestro {

namespace {
namespace sync_creator {

constexpr const char* kInputNames[] = {"Playing Gate",          "Tempo in BPM",           "Reset to 0 at trigger",
                                       "Offset in PPQ",         "Looping Gate",           "Cycle Start Pos in PPQ",
                                       "Cycle End Pos in PPQ"};

// A signal that is not a number (or infinite) reads as 0: it would otherwise
// reach every follower's record.
double finiteOr0(double x) { return std::isfinite(x) ? x : 0.0; }

} // namespace sync_creator
} // namespace

SyncCreator::SyncCreator()
    : KitModule({.typeId = "com.kestro.SyncCreator", .typeName = "Sync Creator",
                 .ports = {.sampleIn = InputCount}, .capabilitiesOn = CapSyncSource,
                 .inputNames = sync_creator::kInputNames}) {
    declare(NumeratorId, sync_modules::kNumeratorDecl);
    declare(DenominatorId, sync_modules::kDenominatorDecl);
}

SyncCreator::~SyncCreator() {
    sources_.leave(getContext());
    clock_.detach();
}

void SyncCreator::initDSP() {
    KitModule::initDSP();
    sources_.join(getContext());
    clock_.attach();
}

void SyncCreator::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void SyncCreator::dspInfoChanged() {
    KitModule::dspInfoChanged();
    clock_.afterContextChange();
}

void SyncCreator::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == NumeratorId || id == ParamAllChanged)
        requestedNumerator_.store(sync_modules::numeratorOf(value(NumeratorId, 3.0)), std::memory_order_relaxed);
    if (id == DenominatorId || id == ParamAllChanged)
        requestedDenominator_.store(sync_modules::denominatorOf(value(DenominatorId, 2.0)), std::memory_order_relaxed);
}

void SyncCreator::applyRequestedSignature(bool atBarLine) {
    const std::int32_t n = requestedNumerator_.load(std::memory_order_relaxed);
    const std::int32_t d = requestedDenominator_.load(std::memory_order_relaxed);
    if (!MusicalTime::isValidSignature(n, d))
        return;
    numerator_ = n;
    denominator_ = d;
    // While playing, the new bars start at the bar line the change waited
    // for; at a reset or at 0 they count from 0.
    const double barStart = record_.getPPQLastBar();
    record_.setSignature(n, d);
    if (atBarLine)
        placeRecord(record_.getPPQ(), barStart);
}

void SyncCreator::placeRecord(double ppq, double barStart) {
    // Bars follow on from the record's bar, so a signature chosen since
    // counts from its own bar line: 3/4 from 8 has bars at 11 and 14, where
    // counted from 0 they fell on 6, 9 and 12. Bar lengths are exact
    // binary fractions, so a steady signature keeps the grid from 0.
    const double length = record_.barLength();
    double start = barStart + length * std::floor((ppq - barStart) / length);
    if (start > ppq)
        start -= length;
    record_.setPPQInBar(ppq, start);
}

void SyncCreator::clockTick(std::uint64_t sampleTime, bool preBlock) {
    if (preBlock || getRequestedMode() != ModeProcess || !dspInfo)
        return;
    gatherInputs(sampleTime, true);
    const std::int32_t n = dspInfo->bufferSize;
    if (n <= 0)
        return;
    playing_ = true;
    looping_ = true;
    reset_ = false;
    samplesSinceReset_ = 0;
    if (runningPpq_ == 0)
        applyRequestedSignature();

    std::int32_t resetAt = 0;
    double tempoSum = 0.0, offsetSum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        playing_ = playing_ && sampleIn[PlayingIn][i] == Sample(1);
        looping_ = looping_ && sampleIn[LoopingIn][i] == Sample(1);
        if (!reset_ && sampleIn[ResetIn][i] == Sample(1)) {
            reset_ = true;
            resetAt = i;
        }
        tempoSum += sampleIn[TempoIn][i];
        offsetSum += sampleIn[OffsetIn][i];
    }
    cycleStart_ = sync_creator::finiteOr0(sampleIn[CycleStartIn][0]);
    cycleEnd_ = sync_creator::finiteOr0(sampleIn[CycleEndIn][0]);
    const double meanTempo = tempoSum / n;
    // NaN and infinite means fall back like a tempo near 0.
    tempo_ = std::isfinite(meanTempo) && meanTempo > 0.05 ? meanTempo : 120.0;
    offset_ = sync_creator::finiteOr0(offsetSum / n);

    if (reset_) {
        samplesSinceReset_ = n - resetAt;
        runningPpq_ = 0.0;
        runningBarStart_ = 0.0;
        publishedPpq_ = offset_;
        applyRequestedSignature();
        record_.setPPQ(0.0);
        if (looping_ && cycleStart_ >= 0)
            record_.setPPQ(cycleStart_);
    } else if (playing_) {
        advance(n);
    }
}

void SyncCreator::advance(std::int32_t n) {
    const double rate = dspInfo->sampleRate;
    // The count of samples since the position, the tempo or the rate last
    // changed gives the position: a sum of block advances drifts off the bar
    // lines of a steady tempo.
    runningPpq_ = line_.after(runningPpq_, n, rate, tempo_);
    publishedPpq_ = runningPpq_ + offset_;
    if (publishedPpq_ >= 0)
        placeRecord(publishedPpq_, record_.getPPQLastBar());
    const double barLength = numerator_ * 4.0 / denominator_;
    // A loop whose end is not after its start would jump forward every block.
    if (looping_ && cycleEnd_ > cycleStart_ && record_.getPPQ() > cycleEnd_) {
        placeRecord(record_.getPPQ() + cycleStart_ - cycleEnd_, record_.getPPQLastBar());
        publishedPpq_ = record_.getPPQ();
        runningPpq_ = publishedPpq_ - offset_;
        runningBarStart_ = std::trunc(cycleStart_ / barLength) * barLength;
    }
    if ((runningPpq_ - runningBarStart_) / barLength >= 1) {
        runningBarStart_ += barLength;
        const std::int32_t rn = requestedNumerator_.load(std::memory_order_relaxed);
        const std::int32_t rd = requestedDenominator_.load(std::memory_order_relaxed);
        if (rn != numerator_ || rd != denominator_)
            applyRequestedSignature(true);
    }
}

void SyncCreator::connectListeners() {
    SyncInfo& info = getSourceSyncInfo();
    if (dspInfo) {
        info.barStartPos = record_.getPPQLastBar();
        info.playing = playing_;
        info.ppqPos = publishedPpq_;
        info.samplePos = reset_ ? samplesSinceReset_ : info.samplePos + dspInfo->bufferSize;
        info.tempo = tempo_;
        info.numerator = numerator_;
        info.denominator = denominator_;
        info.transportChanged = playing_ != previousPlaying_ || looping_ != previousLooping_;
        info.hostTimeNs = syncHostTimeNs();
        info.looping = looping_;
        if (looping_) {
            info.cycleStartPos = cycleStart_;
            info.cycleEndPos = cycleEnd_;
            if (cycleStart_ != previousCycleStart_ || cycleEnd_ != previousCycleEnd_) {
                info.transportChanged = true;
                previousCycleStart_ = cycleStart_;
                previousCycleEnd_ = cycleEnd_;
            }
        }
        prepareSyncInfo(info, dspInfo->bufferSize, getName(), dspInfo->sampleRate);
        previousPlaying_ = playing_;
        previousLooping_ = looping_;
    }
    SyncSource::connectListeners();
}

} // namespace kestro
