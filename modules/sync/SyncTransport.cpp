#include "modules/sync/SyncTransport.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/osc/OSCCallback.h"
#include "engine/sync/SyncHostTime.h"
#include "engine/sync/SyncSourceManager.h"
#include "engine/sync/prepareSyncInfo.h"
#include "engine/util/StringUtils.h"
#include "modules/sync/SyncSignature.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestro {

namespace {
namespace sync_transport {

enum HandledMethod : std::int32_t { InSet, OutSet, PositionSet };
constexpr OSCHandledMethod kHandled[] = {
    {.name = "in_set", .help = "Set the in point:\n ppq in float or musical time as string [float|string]",
     .id = InSet},
    {.name = "out_set", .help = "Set the out point:\n ppq in float or musical time as string [float|string]",
     .id = OutSet},
    {.name = "position_set", .help = "Set the current position:\n in float or musical time as string [float|string]",
     .id = PositionSet},
};

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A momentary or switch button; Play, Pause and the buttons are not saved.
FlagDecl button(const char* name, ParameterGuiKind gui) { return FlagDecl{.name = name, .gui = gui}; }

std::string ppqText(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

} // namespace sync_transport
} // namespace

SyncTransport::SyncTransport()
    : KitModule({.typeId = "com.kestro.SyncTransport", .typeName = "Sync Transport",
                 .ports = {}, .capabilitiesOn = CapSyncSource,
                 .capabilitiesOff = CapProcessingMode | CapRandomize | CapPresets,
                 .handledOSCMethods = sync_transport::kHandled}),
      move_(sync_transport::kNone) {
    const struct {
        std::int32_t id;
        const char* name;
        ParameterGuiKind gui;
        bool strict;
    } buttons[] = {{PlayId, "Play", GuiToggleButton, true},  {PauseId, "Pause", GuiToggleButton, false},
                   {HomeId, "Home", GuiButton, true},        {RewindId, "Rewind", GuiButton, true},
                   {FFId, "FF", GuiButton, true},            {EndId, "End", GuiButton, true}};
    for (const auto& b : buttons)
        if (Parameter* p = declare(b.id, sync_transport::button(b.name, b.gui))) {
            p->setStrict(b.strict);
            p->setSaveable(false);
        }
    // What the two switches' buttons read.
    if (Parameter* play = getParameter(PlayId))
        play->addChoices({"Start", "Stop"});
    if (Parameter* pause = getParameter(PauseId))
        pause->addChoices({"Pause", "Restart"});
    declare(BPMId, NumberDecl{.name = "BPM", .value = 120, .min = 0.001, .max = 999.999, .step = 0.01});
    declare(NumeratorId, sync_modules::kNumeratorDecl);
    declare(DenominatorId, sync_modules::kDenominatorDecl);
    if (Parameter* loop = declare(LoopModeId, FlagDecl{.name = "Loop Mode"}))
        loop->setStrict(true);
    declare(InPPQId, NumberDecl{.name = "InPPQ", .value = 0, .min = 0, .max = 999999.999, .exported = false});
    declare(OutPPQId, NumberDecl{.name = "OutPPQ", .value = 512, .min = 0, .max = 999999.999, .exported = false});
    out_.setPPQ(512.0);
    previousOut_ = 0.0;
    Snapshot& first = published_.back();
    first.out = out_;
    published_.publish();
}

SyncTransport::~SyncTransport() {
    sources_.leave(getContext());
}

void SyncTransport::initDSP() {
    KitModule::initDSP();
    sources_.join(getContext());
}

void SyncTransport::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    const auto pressed = [&](std::int32_t button) { return id == button && value(button, false); };
    const auto release = [&](std::int32_t button) {
        if (Parameter* p = getParameter(button))
            setParameter(p, false);
    };
    switch (id) {
    case PlayId:
        play_.store(value(PlayId, false));
        return;
    case PauseId:
        pause_.store(value(PauseId, false));
        return;
    case BPMId:
        tempo_.store(sync_modules::playableTempo(value(BPMId, 120.0)));
        return;
    case LoopModeId:
        loopMode_.store(value(LoopModeId, false));
        return;
    case NumeratorId:
        requestedNumerator_.store(sync_modules::numeratorOf(value(NumeratorId, 3.0)));
        return;
    case DenominatorId:
        requestedDenominator_.store(sync_modules::denominatorOf(value(DenominatorId, 2.0)));
        return;
    case InPPQId:
    case OutPPQId: {
        double ppq = 0;
        setPoint(id == InPPQId, sync_transport::ppqText(value(id, 0.0)), false, ppq);
        return;
    }
    default:
        break;
    }
    if (pressed(HomeId)) {
        setPosition(points_.first());
        release(HomeId);
    } else if (pressed(EndId)) {
        setPosition(points_.second());
        release(EndId);
    } else if (pressed(RewindId) || pressed(FFId)) {
        step(id == RewindId ? -1.0 : 1.0);
        release(id);
    }
    if (id == ParamAllChanged) {
        tempo_.store(sync_modules::playableTempo(value(BPMId, 120.0)));
        requestedNumerator_.store(sync_modules::numeratorOf(value(NumeratorId, 3.0)));
        requestedDenominator_.store(sync_modules::denominatorOf(value(DenominatorId, 2.0)));
        loopMode_.store(value(LoopModeId, false));
        // Loaded points are taken as saved, without the in-before-out rule.
        const double in = value(InPPQId, 0.0), out = value(OutPPQId, 512.0);
        points_.update([&](double& a, double& b) {
            a = in >= 0 ? in : a;
            b = out >= 0 ? out : b;
        });
    }
}

SyncTransport::Snapshot SyncTransport::snapshot() {
    std::lock_guard<std::mutex> lock(readers_);
    return snapshotLocked();
}

SyncTransport::Snapshot SyncTransport::snapshotLocked() {
    Snapshot seen = published_.read();
    if (seen.movesTaken < movesAsked_.load(std::memory_order_relaxed) && lastMove_ >= 0)
        seen.current.setPPQ(lastMove_);
    return seen;
}

void SyncTransport::askMoveLocked(double ppq) {
    lastMove_ = ppq;
    move_.store(ppq, std::memory_order_release);
    // After the move: a block that sees the count also sees the move.
    movesAsked_.fetch_add(1, std::memory_order_acq_rel);
}

void SyncTransport::step(double bars) {
    std::lock_guard<std::mutex> lock(readers_);
    // From the position as it stands, counting a move not yet made, so two
    // presses before a block move two bars.
    const Snapshot seen = snapshotLocked();
    const double barLength = seen.current.barLength();
    const double target = seen.current.getPPQ() + bars * barLength;
    if (target < 0)
        return;
    if (playingSeen_.load())
        pendingStep_.store(bars * barLength);
    else
        askMoveLocked(target);
}

void SyncTransport::setPosition(double ppq) {
    pendingPosition_.store(ppq);
    if (!playingSeen_.load() && ppq >= 0) {
        std::lock_guard<std::mutex> lock(readers_);
        askMoveLocked(ppq);
    }
}

std::string SyncTransport::setIn(const std::string& text, bool music, double& ppq) {
    return setPoint(true, text, music, ppq);
}

std::string SyncTransport::setOut(const std::string& text, bool music, double& ppq) {
    return setPoint(false, text, music, ppq);
}

std::string SyncTransport::setPoint(bool isIn, const std::string& text, bool music, double& ppq) {
    const char* who = isIn ? "SyncTransport::setIn" : "SyncTransport::setOut";
    MusicalTime point = snapshot().current;
    point.setPPQ(isIn ? points_.first() : points_.second());
    if (music) {
        // The transport has no position before the start.
        MusicalTime parsed = point;
        if (!parseMusicalPosition(parsed, text.c_str()) || parsed.getPPQ() < 0)
            TraceLog::errorf("%s invalid music time:%s", who, text.c_str());
        else
            point = parsed;
    } else {
        double x = 0;
        if (!KStringToDouble(text.c_str(), x))
            TraceLog::errorf("%s invalid ppq time *%s*", who, text.c_str());
        else if (!point.setPPQ(x))
            TraceLog::errorf("%s invalid ppq time:%g", who, x);
    }
    ppq = point.getPPQ();
    // The in point stays at or before the out point.
    bool moves = false;
    const double moved = isIn ? ppq + 1.0 : std::max(0.0, ppq - 1.0);
    points_.update([&](double& in, double& out) {
        double& mine = isIn ? in : out;
        double& other = isIn ? out : in;
        moves = isIn ? ppq > other : ppq < other;
        if (moves)
            other = moved;
        mine = ppq;
    });
    if (Parameter* p = getParameter(isIn ? InPPQId : OutPPQId)) {
        if (isIn)
            p->setValue(ppq);
        else
            p->setValue(static_cast<float>(ppq));
    }
    if (moves) {
        if (Parameter* p = getParameter(isIn ? OutPPQId : InPPQId)) {
            setParameter(p, moved);
            fireParameterUpdate(p, true);
        }
        displayChanged_.store(true);
    }
    return point.text;
}

void SyncTransport::handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) {
    if (arguments.empty())
        return;
    const OSCArgument& a = arguments.front();
    if (id != sync_transport::PositionSet) {
        const bool in = id == sync_transport::InSet;
        double ppq = 0;
        if (a.type == OSCArgument::String)
            setPoint(in, a.stringValue, true, ppq);
        else if (a.type == OSCArgument::Float)
            setPoint(in, sync_transport::ppqText(a.floatValue), false, ppq);
        else
            return;
        if (Parameter* p = getParameter(in ? InPPQId : OutPPQId))
            fireParameterUpdate(p, true);
        displayChanged_.store(true);
        return;
    }
    // Takes effect at the next block, playing or not.
    std::lock_guard<std::mutex> lock(readers_);
    double target = -1.0;
    if (a.type == OSCArgument::String) {
        MusicalTime position = snapshotLocked().current;
        if (parseMusicalPosition(position, a.stringValue.c_str()))
            target = position.getPPQ();
    } else if (a.type == OSCArgument::Float && a.floatValue >= 0) {
        target = a.floatValue;
    }
    if (target >= 0)
        askMoveLocked(target);
    else
        positionTouched_.store(true);
}

void SyncTransport::applySignature() {
    const std::int32_t n = requestedNumerator_.load(std::memory_order_relaxed);
    const std::int32_t d = requestedDenominator_.load(std::memory_order_relaxed);
    // A stored choice beyond the lists asks for no signature: the one in use
    // stays, as a record with it could never be published playing.
    if ((n == numerator_ && d == denominator_) || !MusicalTime::isValidSignature(n, d))
        return;
    numerator_ = n;
    denominator_ = d;
    current_.setSignature(n, d);
    in_.setSignature(n, d);
    out_.setSignature(n, d);
    signatureChanged_ = true;
}

void SyncTransport::advance() {
    // From the last block published playing, by its frames at its tempo and
    // rate: a host's short block is followed by one of another length, a
    // tempo set since holds from this block on, as its followers hear it,
    // and a block played before a change of rate lasted its frames at the
    // old one.
    const double rate = playedRate_ > 0 ? playedRate_ : dspInfo->sampleRate;
    const double tempo = playedTempo_;
    // The position counts the samples since it, the tempo or the rate last
    // changed (a move from anywhere shows as a position other than the one
    // left here), rather than summing block advances, which drift off the
    // bar lines within an hour.
    if (current_.getPPQ() != anchorEnd_ || tempo != anchorTempo_ || rate != anchorRate_) {
        anchorPpq_ = current_.getPPQ();
        anchorSamples_ = 0.0;
        anchorTempo_ = tempo;
        anchorRate_ = rate;
    }
    anchorSamples_ += playedFrames_;
    const double next = anchorPpq_ + anchorSamples_ * tempo / (60.0 * rate);
    if (positionChanged_) {
        current_.setPPQ(next);
    } else {
        current_.setPPQInBar(next, trackedBarStart_);
    }
    samplePosition_ += playedFrames_;
    if (loopMode_.load(std::memory_order_relaxed)) {
        if (current_.getPPQ() < in_.getPPQ()) {
            current_.setPPQ(in_.getPPQ());
            trackedBarStart_ = current_.getPPQLastBar();
            anchorPpq_ = current_.getPPQ();
            anchorSamples_ = 0.0;
        }
        if (current_.getPPQ() > out_.getPPQ()) {
            // The overshoot carries over into the loop.
            current_.setPPQ(current_.getPPQ() + in_.getPPQ() - out_.getPPQ());
            trackedBarStart_ = current_.getPPQLastBar();
            anchorPpq_ += in_.getPPQ() - out_.getPPQ();
        }
    }
    anchorEnd_ = current_.getPPQ();
}

void SyncTransport::connectListeners() {
    if (!dspInfo) {
        SyncSource::connectListeners();
        return;
    }
    const double tempo = tempo_.load(std::memory_order_relaxed);
    const double rate = dspInfo->sampleRate;
    const double b = dspInfo->bufferSize / rate * tempo / 60.0;

    // The count first: a move asked for after it may still be taken here,
    // and readers then keep showing it until the next block counts it.
    const std::uint64_t asked = movesAsked_.load(std::memory_order_acquire);
    const double moved = move_.exchange(sync_transport::kNone, std::memory_order_acq_rel);
    if (!std::isnan(moved)) {
        current_.setPPQ(moved);
        positionChanged_ = true;
    }
    if (positionTouched_.exchange(false, std::memory_order_relaxed))
        positionChanged_ = true;
    movesTaken_ = asked;
    // The loop points as one pair; while one is being written the block
    // keeps the last block's (never waiting on the writer).
    if (double in = 0, out = 0; points_.tryLoad(in, out)) {
        in_.setPPQ(in);
        out_.setPPQ(out);
    }

    if (barBoundary_)
        applySignature();
    barBoundary_ = false;
    playing_ = play_.load(std::memory_order_relaxed) && !pause_.load(std::memory_order_relaxed);
    if (!playing_) {
        applySignature();
    } else if (const double target = pendingPosition_.exchange(-1.0); target != -1.0) {
        current_.setPPQ(target);
        samplePosition_ = current_.getPPQ() * rate * 60.0 / tempo;
        positionChanged_ = true;
    } else if (const double by = pendingStep_.exchange(0.0); by != 0.0) {
        current_.setPPQ(current_.getPPQ() + by);
        samplePosition_ = current_.getPPQ() * rate * 60.0 / tempo;
        positionChanged_ = true;
    } else {
        advance();
    }
    // The next block reaches the next bar line: a waiting signature applies then.
    const double barEnd = current_.getPPQLastBar() + current_.barLength();
    if (current_.getPPQ() + b >= barEnd) {
        barBoundary_ = true;
        trackedBarStart_ = barEnd;
    }

    SyncInfo& info = getSourceSyncInfo();
    const bool loopMode = loopMode_.load(std::memory_order_relaxed);
    info.ppqPos = current_.getPPQ();
    info.barStartPos = current_.getPPQLastBar();
    info.playing = playing_;
    info.samplePos = samplePosition_;
    if (loopMode) {
        info.cycleStartPos = in_.getPPQ();
        info.cycleEndPos = out_.getPPQ();
        info.looping = true;
        if (in_.getPPQ() != previousIn_ || out_.getPPQ() != previousOut_) {
            positionChanged_ = true;
            previousIn_ = in_.getPPQ();
            previousOut_ = out_.getPPQ();
        }
    } else {
        info.looping = false;
        info.cycleStartPos = info.cycleEndPos = 0;
    }
    info.tempo = tempo;
    info.numerator = numerator_;
    info.denominator = denominator_;
    info.transportChanged = playing_ != previousPlaying_ || positionChanged_ || loopMode != previousLoopMode_;
    info.hostTimeNs = syncHostTimeNs();
    prepareSyncInfo(info, dspInfo->bufferSize, getName(), rate);

    previousPlaying_ = playing_;
    previousLoopMode_ = loopMode;
    if (positionChanged_ && !barBoundary_)
        trackedBarStart_ = current_.getPPQLastBar();
    positionChanged_ = false;

    Snapshot& copy = published_.back();
    copy.current = current_;
    copy.in = in_;
    copy.out = out_;
    copy.playing = playing_;
    copy.movesTaken = movesTaken_;
    published_.publish();
    playingSeen_.store(playing_, std::memory_order_relaxed);
    if (playing_) {
        playedFrames_ = dspInfo->bufferSize;
        playedTempo_ = tempo;
        playedRate_ = rate;
    }
    // After the copy that holds it: a panel that takes the flag then reads
    // the new signature, never the one before it.
    if (signatureChanged_) {
        signatureChanged_ = false;
        displayChanged_.store(true, std::memory_order_release);
    }

    SyncSource::connectListeners();
}

} // namespace kestro
