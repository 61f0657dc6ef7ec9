#include "modules/sync/MIDIToSync.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/MIDIEvent.h"
#include "engine/sync/SyncHostTime.h"
#include "engine/sync/SyncSourceManager.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/sync/SyncSignature.h"

#include <cmath>

namespace kestro {

namespace {
namespace midi_to_sync {

constexpr const char* kResyncChoices[] = {"each measure", "each 2 measure", "each 4 measure", "each 8 measure",
                                          "never"};

} // namespace midi_to_sync
} // namespace

MIDIToSync::MIDIToSync()
    : KitModule({.typeId = "com.kestro.MIDIToSync", .typeName = "MIDI Clock To Sync", .ports = {.midiIn = 1},
                 .capabilitiesOn = CapSyncSource}) {
    declare(OverrideId, FlagDecl{.name = "Override tempo"});
    Parameter* tempo = declare(TempoId, NumberDecl{.name = "Tempo", .value = 120.0, .min = 0.001, .max = 999.999,
                                                   .step = 0.001, .unit = "bpm", .gui = GuiTextBox});
    // Saved only while overriding: otherwise it shows the estimate.
    if (tempo)
        tempo->setSaveable(false);
    Parameter* numerator = declare(NumeratorId, sync_modules::kNumeratorDecl);
    if (numerator)
        numerator->setProperty("useCachedChoice", "1");
    declare(DenominatorId, sync_modules::kDenominatorDecl);
    declare(ResyncId, ChoiceDecl{.name = "Hard Clock Resynch", .choices = midi_to_sync::kResyncChoices});
    declare(GroupSizeId, NumberDecl{.name = "Use last n values", .value = 30, .min = 1, .max = 50, .step = 1,
                                    .precision = 0, .gui = GuiTextBox, .exported = false, .flagB = true});
    declare(RoundId, FlagDecl{.name = "Round tempo"});
}

MIDIToSync::~MIDIToSync() {
    idle_.leave(getContext());
    sources_.leave(getContext());
    clock_.detach();
}

bool MIDIToSync::init(VorbelContext* context, DSPInfo* info) {
    if (!KitModule::init(context, info))
        return false;
    const std::int32_t n = requestedNumerator_.load();
    const std::int32_t d = requestedDenominator_.load();
    quarterNotesPerBar_ = n * 4.0 / d;
    period_ = resyncPeriod(n, d);
    getSourceSyncInfo().numerator = n;
    getSourceSyncInfo().denominator = d;
    clock_.attach();
    idle_.follow(context);
    sources_.join(context);
    if (dspInfo)
        prepareSyncInfo(getSourceSyncInfo(), dspInfo->bufferSize, getName(), dspInfo->sampleRate);
    return true;
}

void MIDIToSync::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void MIDIToSync::dspInfoChanged() {
    KitModule::dspInfoChanged();
    clock_.afterContextChange();
}

void MIDIToSync::onNonGuiIdle() {
    // While overriding, "Tempo" is the user's.
    if (override_.load(std::memory_order_relaxed))
        return;
    const double t = foundTempo_.load(std::memory_order_relaxed);
    // Linked parameters hear of the estimate only when it moves.
    if (t == shownTempo_)
        return;
    shownTempo_ = t;
    if (Parameter* tempo = getParameter(TempoId)) {
        setParameter(tempo, t);
        fireParameterUpdate(tempo, true);
    }
}

std::uint64_t MIDIToSync::resyncPeriod(std::int32_t numerator, std::int32_t denominator) const {
    if (denominator <= 0 || numerator <= 0)
        return 0;
    return static_cast<std::uint64_t>(measuresPerResync_.load(std::memory_order_relaxed)) *
           static_cast<std::uint64_t>(numerator * 96 / denominator);
}

void MIDIToSync::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    if (id == OverrideId || all) {
        const bool on = value(OverrideId, false);
        override_.store(on);
        if (Parameter* tempo = getParameter(TempoId))
            tempo->setSaveable(on);
    }
    // A stored 0 would stop the record at every start, 1e300 run its
    // position out of any follower's reach.
    if (id == TempoId || all)
        overrideTempo_.store(sync_modules::playableTempo(value(TempoId, 120.0)));
    // The record itself takes a new signature on the render thread, at the
    // first block while stopped.
    if (id == NumeratorId || all)
        requestedNumerator_.store(sync_modules::numeratorOf(value(NumeratorId, 3.0)));
    if (id == DenominatorId || all)
        requestedDenominator_.store(sync_modules::denominatorOf(value(DenominatorId, 2.0)));
    if (id == ResyncId || all) {
        const double index = value(ResyncId, 0.0);
        measuresPerResync_.store(index >= 0 && index <= 3 ? 1 << static_cast<int>(index) : 0);
    }
    if (id == GroupSizeId || all) {
        const double n = value(GroupSizeId, 30.0);
        groupSize_.store(n >= 1 && n <= 50 ? static_cast<std::int32_t>(n) : 30);
    }
    if (id == RoundId || all)
        rounding_.store(value(RoundId, false));
}

void MIDIToSync::clockTick(std::uint64_t sampleTime, bool preBlock) {
    if (preBlock || getRequestedMode() != ModeProcess || !dspInfo)
        return;
    gatherInputs(sampleTime, true);
    readBlock(midiIn[0], sampleTime);
}

void MIDIToSync::timingClock(const MIDIEvent& event, std::uint64_t sampleTime) {
    const double stampNs = static_cast<double>(event.timeStamp);
    const double sampleNs = (static_cast<double>(sampleTime) + event.offset) * 1e9 / dspInfo->sampleRate;
    // Many devices send their clock while stopped too; counted, the pause
    // would be added to the position at the first snap after a Continue.
    // The tempo is still measured.
    if (getSourceSyncInfo().playing)
        ++counter_;
    // The first clock only gives the time the next interval starts from.
    if (!hasPreviousClock_) {
        hasPreviousClock_ = true;
        previousStampNs_ = stampNs;
        previousSampleNs_ = sampleNs;
        return;
    }
    // Host MIDI carries no time stamps: such a clock is timed by its sample.
    // A stamped one counts from the stamp before it, also one of 0: stamps
    // counted from a Start (as Sync To MIDI Clock sends) give its clock 0,
    // which read as a sample time made the first interval off by the time
    // the Start came at.
    intervalSum_ += event.timeStamp != 0 ? stampNs - previousStampNs_ : sampleNs - previousSampleNs_;
    previousStampNs_ = stampNs;
    previousSampleNs_ = sampleNs;
    const std::int32_t n = groupSize_.load(std::memory_order_relaxed);
    if (counted_ + 1 >= n) {
        // By the intervals summed: a group size lowered part way through a
        // group closes it with more than n of them.
        const double mean = intervalSum_ / (counted_ + 1);
        // A group of clocks with equal stamps says nothing about the tempo.
        if (mean > 0 && std::isfinite(mean))
            estimate_ = (7.5e9 / mean + estimate_) * 0.25;
        counted_ = 0;
        intervalSum_ = 0.0;
    } else {
        ++counted_;
    }
}

void MIDIToSync::readBlock(const std::vector<MIDIEvent>& events, std::uint64_t sampleTime) {
    SyncInfo& info = getSourceSyncInfo();
    info.transportChanged = false;
    for (const MIDIEvent& event : events) {
        switch (event.status) {
        case 0xF2: {
            const std::uint64_t p = static_cast<std::uint64_t>(event.data2) * 128 + event.data1;
            info.ppqPos = static_cast<double>(p) / 4.0;
            info.barStartPos = std::trunc(info.ppqPos / quarterNotesPerBar_) * quarterNotesPerBar_;
            info.transportChanged = true;
            counter_ = p * 6;
            break;
        }
        case 0xF8:
            timingClock(event, sampleTime);
            break;
        case 0xFA:
            info.transportChanged = true;
            info.playing = true;
            info.ppqPos = info.barStartPos = info.samplePos = 0;
            counter_ = 0;
            lastResync_ = 0;
            break;
        case 0xFB:
            info.transportChanged = true;
            info.playing = true;
            break;
        case 0xFC:
            info.transportChanged = true;
            info.playing = false;
            break;
        default:
            break;
        }
    }

    if (override_.load(std::memory_order_relaxed)) {
        info.tempo = overrideTempo_.load(std::memory_order_relaxed);
    } else {
        const double t = rounding_.load(std::memory_order_relaxed) ? std::floor(estimate_ + 0.5) : estimate_;
        info.tempo = t;
        // Setting a parameter formats its text: left to the idle tick.
        foundTempo_.store(t, std::memory_order_relaxed);
    }
    advance();
    info.cycleStartPos = info.cycleEndPos = 0;
    info.hostTimeNs = syncHostTimeNs();
    prepareSyncInfo(info, dspInfo->bufferSize, getName(), dspInfo->sampleRate);
}

void MIDIToSync::advance() {
    SyncInfo& info = getSourceSyncInfo();
    if (info.playing) {
        if (period_ != 0 && counter_ != 0 && counter_ % period_ == 0 && counter_ != lastResync_) {
            info.ppqPos = info.barStartPos = static_cast<double>(counter_) / 24.0;
            info.transportChanged = true;
            lastResync_ = counter_;
        } else {
            info.ppqPos += dspInfo->bufferDuration * info.tempo / 60.0;
            info.barStartPos = std::trunc(info.ppqPos / quarterNotesPerBar_) * quarterNotesPerBar_;
        }
        info.samplePos += dspInfo->bufferSize;
        return;
    }
    const std::int32_t n = requestedNumerator_.load(std::memory_order_relaxed);
    const std::int32_t d = requestedDenominator_.load(std::memory_order_relaxed);
    if (n > 0 && d > 0) {
        info.numerator = n;
        info.denominator = d;
        quarterNotesPerBar_ = n * 4.0 / d;
        period_ = resyncPeriod(n, d);
    }
}

} // namespace kestro
