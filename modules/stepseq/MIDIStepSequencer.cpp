#include "modules/stepseq/MIDIStepSequencer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/midi/AllNotesOffEvents.h"
#include "engine/sync/SyncHostTime.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/stepseq/StepSequenceFile.h"
#include "modules/stepseq/StepSequenceStorage.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace kestro {

namespace {
namespace step_sequencer {

constexpr double kStepQuarters = 0.125;  // a step is a 32nd note
// At most this many wraps in one block (a one-step loop at 999 BPM in a
// 64k-sample block wraps some thousand times).
constexpr int kMaxWrapsPerBlock = 65536;

} // namespace step_sequencer
} // namespace

MIDIStepSequencer::MIDIStepSequencer()
    : KitModule({.typeId = "com.kestro.MidiStepSequencer", .typeName = "Step Sequencer",
                 .ports = {.midiOut = 1}, .capabilitiesOn = CapSyncSource | CapSyncFollower,
                 .capabilitiesOff = CapPresets}) {
    declareParameters();
    out_.reserve(kOutputRoom);
}

void MIDIStepSequencer::declareParameters() {
    declare(BPMId, NumberDecl{.name = "BPM", .value = 120.0, .min = 0.001, .max = 999.999, .step = 0.01,
                              .precision = 3});
    declare(SequenceId, NumberDecl{.name = "Sequence", .value = 1.0, .min = 1.0, .max = 64.0, .step = 1.0,
                                   .precision = 0});
    declare(StepsId, NumberDecl{.name = "Steps", .value = 32.0, .min = 1.0, .max = 32.0, .step = 1.0,
                                .precision = 0});
    declare(ChannelId, NumberDecl{.name = "Channel", .value = 1.0, .min = 1.0, .max = 16.0, .step = 1.0,
                                  .precision = 0});
    declare(PlaylistModeId, FlagDecl{.name = "Playlist Mode", .exported = false});
    declare(PlayId, FlagDecl{.name = "Play"});
    for (std::int32_t k = 0; k < StepGrid::kChannels; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "Sequence for Channel %d", k + 1);
        Parameter* p = declare(FirstChannelSequenceId + k,
                               NumberDecl{.name = name, .value = k + 1.0, .min = 1.0, .max = 64.0, .step = 1.0,
                                          .precision = 0, .gui = GuiNone});
        // Channel 16's choice travels in the "seqsPlaying" attribute.
        if (p && k == StepGrid::kChannels - 1)
            p->setSaveable(false);
    }
}

MIDIStepSequencer::~MIDIStepSequencer() { sources_.leave(getContext()); }

void MIDIStepSequencer::initDSP() {
    KitModule::initDSP();
    sources_.join(getContext());
    grid_.clear();
    playList_.resize(16);
    if (playList_.startEvent() >= 16)
        playList_.setStartEvent(0);
    playList_.setEndEvent(15);
    setOwnerListener(this);
    setChainedSource(this);
}

void MIDIStepSequencer::start() {
    KitModule::start();
    if (playlistMode_ && !getSyncSource()) {
        nextEvent_ = playList_.startEvent();
        currentEvent_ = playList_.startEvent();
    }
}

void MIDIStepSequencer::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == ParamAllChanged || id == BPMId) {
        const double bpm = value(BPMId, 120.0);
        bpm_ = std::isnan(bpm) ? 120.0 : std::clamp(bpm, double{PlayList::kMinBPM}, double{PlayList::kMaxBPM});
    }
    if (id == ParamAllChanged || id == StepsId) {
        const double steps = value(StepsId, 32.0);
        steps_ = std::isnan(steps) ? 32 : PlayList::checkedSteps(static_cast<std::int64_t>(std::clamp(steps, 0.0, 64.0)));
    }
    if (id == ParamAllChanged || id == PlaylistModeId)
        playlistMode_ = value(PlaylistModeId, false);
    if (id == PlayId) {
        const bool play = value(PlayId, false);
        playRequest_ = play;
        stopRequest_ = !play;
        playMirror_ = play;
    }
    if (id >= FirstChannelSequenceId && id <= LastChannelSequenceId && !playlistMode_) {
        const double v = value(id, 1.0);
        // Out of range or not a number: silence rather than a read past the grid.
        const std::int32_t sequence =
            std::isfinite(v) ? StepGrid::checkedSequence(static_cast<std::int64_t>(std::clamp(v, -1.0, 100.0)) - 1)
                             : StepGrid::kSilence;
        grid_.setSequenceFor(id - FirstChannelSequenceId, sequence);
        if (std::isfinite(v) && value(ChannelId, 1.0) == id - FirstChannelSequenceId + 1.0) {
            Parameter* shown = getParameter(SequenceId);
            setParameter(shown, static_cast<std::int32_t>(std::clamp(v, 1.0, 64.0)));
            fireParameterUpdate(shown, true);
        }
    }
}

void MIDIStepSequencer::preSave() {
    KitModule::preSave();
    StepSequenceStorage::save(grid_, playList_, *this);
}

void MIDIStepSequencer::postLoad() {
    KitModule::postLoad();
    if (!StepSequenceStorage::load(grid_, playList_, *this))
        attributes.clear();
}

bool MIDIStepSequencer::saveSequenceFile(const std::string& path) {
    if (StepSequenceFile::write(path, grid_))
        return true;
    postModuleError(("Midi Sequencer saving error : Unable to save " + path).substr(0, 511));
    return false;
}

bool MIDIStepSequencer::loadSequenceFile(const std::string& path) {
    if (StepSequenceFile::read(path, grid_))
        return true;
    postModuleError(("Midi Sequencer loading error : Unable to load " + path).substr(0, 511));
    return false;
}

void MIDIStepSequencer::process() { midiOut[0].insert(midiOut[0].end(), out_.begin(), out_.end()); }

// ---- the block engine -------------------------------------------------------------------

void MIDIStepSequencer::connectListeners() {
    if (dspInfo && isActive())
        playBlock();
    SyncSource::connectListeners();
}

double MIDIStepSequencer::freeTempo() const {
    if (playlistMode_)
        return static_cast<double>(PlayList::checkedBPM(playList_.event(currentEvent_).bpm.load(std::memory_order_relaxed)));
    return bpm_;
}

double MIDIStepSequencer::followedTempo(const SyncInfo& master) {
    // A tempo beyond the sequencer's own range plays at its top: thousands
    // of loops a block, with note offs loops early, would hold the render
    // thread up for seconds.
    return std::min(master.tempo, double{PlayList::kMaxBPM});
}

void MIDIStepSequencer::setSignatureFromSteps(int steps) {
    if (steps < 1 || steps > 32)
        return;
    const int g = std::gcd(steps, 32);
    int numerator = steps / g, denominator = 32 / g;
    if (denominator < 4) {
        numerator *= 4 / denominator;
        denominator = 4;
    }
    SyncInfo& record = getSourceSyncInfo();
    record.numerator = numerator;
    record.denominator = denominator;
    barLength_ = static_cast<double>(numerator) / denominator * 4.0;
}

void MIDIStepSequencer::requestStop() {
    playRequest_ = false;
    stopRequest_ = true;
    playMirror_ = false;
    setParameter(getParameter(PlayId), false);
}

void MIDIStepSequencer::slavingChanged(bool slaved) {
    TraceLog::infof("MIDIStepSequencer slaving changed on:%s", getName().c_str());
    TraceLog::infof("%s%s", getName().c_str(), slaved ? " Now slaved" : " Now free running");
    if (!slaved)
        requestStop();
    if (!playlistMode_) {
        setParameterEditable(getParameter(BPMId), !slaved);
        setParameterEditable(getParameter(StepsId), !slaved);
    }
    setParameterEditable(getParameter(PlayId), !slaved);
}

void MIDIStepSequencer::playBlock() {
    out_.clear();
    const bool slaved = getSyncSource() != nullptr;
    const SyncInfo* master = slaved ? getSyncInfo() : nullptr;
    if (signaturePending_) {
        signaturePending_ = false;
        setSignatureFromSteps(pendingSteps_);
    }
    if (slaved != previousSlaved_)
        slavingChanged(slaved);
    if (slaved && master) {
        if (running_ && !master->playing) {
            requestStop();
        } else if (!running_ && master->playing) {
            playRequest_ = true;
            stopRequest_ = false;
            playMirror_ = true;
            setParameter(getParameter(PlayId), true);
        }
    }
    SyncInfo& record = getSourceSyncInfo();
    record.transportChanged = false;
    runTransport(slaved, master);
    if (running_)
        advance(slaved, master);
    previousSlaved_ = slaved;
    prepareSyncInfo(record, dspInfo->bufferSize, getName(), dspInfo->sampleRate);
}

void MIDIStepSequencer::runTransport(bool slaved, const SyncInfo* master) {
    SyncInfo& record = getSourceSyncInfo();
    if (running_ && stopRequest_) {
        running_ = false;
        if (!slaved) {
            record.playing = false;
            record.transportChanged = true;
        }
        out_.assign(allNotesOffEvents.begin(), allNotesOffEvents.end());
        std::fill(&held_[0][0], &held_[0][0] + sizeof held_ / sizeof held_[0][0], false);
    } else if (!running_ && playRequest_) {
        bool masterTempo = false;
        if (slaved) {
            running_ = true;
            if (master) {
                tempo_ = followedTempo(*master);
                masterTempo = true;
            }
        } else {
            record.reset();
            record.playing = true;
            record.transportChanged = true;
            running_ = true;
        }
        if (!masterTempo)
            tempo_ = freeTempo();
        ppqPerSample_ = dspInfo->bufferDuration * tempo_ / 60.0 / dspInfo->bufferSize;
        endedOnLoopEnd_ = false;
        followedEnd_ = std::numeric_limits<double>::quiet_NaN();
        buildEventMap(true);
    }
    playRequest_ = false;
    stopRequest_ = false;
}

void MIDIStepSequencer::advance(bool slaved, const SyncInfo* master) {
    using namespace step_sequencer;
    const std::int32_t b = dspInfo->bufferSize;
    const bool following = slaved && master;
    double position = position_;
    if (following) {
        position = master->ppqPos - master->barStartPos;
        tempo_ = followedTempo(*master);
        barLength_ = SyncInfo::barLengthOf(master->numerator, master->denominator);
    } else {
        tempo_ = freeTempo();
        SyncInfo& record = getSourceSyncInfo();
        record.samplePos = sampleCounter_;
        record.tempo = tempo_;
        record.ppqPos = position + barStart_;
        record.barStartPos = barStart_;
        record.cycleStartPos = record.cycleEndPos = 0.0;
        record.hostTimeNs = syncHostTimeNs();
    }
    const double p = tempo_ / 60.0 * dspInfo->bufferDuration;
    ppqPerSample_ = p / b;
    blockStartInBar_ = position;
    if (!(p > 0.0)) {
        sampleCounter_ += b;
        endedOnLoopEnd_ = false;
        return;
    }
    double loopLength = barLength_;
    const bool masterLoops = following && master->looping && master->cycleEndPos <= 4.0;
    if (masterLoops)
        loopLength = master->cycleEndPos;
    // A block that ends on the loop end to a millionth of a sample leaves the
    // wrap to the next block's first sample.
    const double slack = 1e-6 * ppqPerSample_;
    const double restart = masterLoops && master->cycleStartPos <= 4.0 ? master->cycleStartPos : 0.0;
    // The block covers [start, end) of the loop, `lead` quarter notes from its first sample.
    double start = position, left = p, end = position + p, lead = 0.0;
    // The last block ended on the loop end and the followed position starts
    // again: the new pass begins on this block's first sample.
    if (following && endedOnLoopEnd_ && position < loopLength - slack) {
        closeHeldNotes(0);
        buildEventMap(false);
    } else if (following && std::isfinite(followedEnd_)) {
        // Where the source starts against where the last block ended, the
        // nearer way round the loop.
        double gap = position - followedEnd_;
        const double span = loopLength - restart;
        if (span > 0.0 && std::fabs(gap) > 0.5 * span)
            gap -= std::copysign(span, gap);
        if (!(std::fabs(gap) <= std::max(p, followedBlock_))) {
            // Further than a block: a relocation, a loop the source does not
            // publish, or a source taken up while running free.
            endNotesAcross(followedEnd_, position);
        } else if (std::fabs(gap) > slack) {
            // Within a block (a tempo that changed during the last block): the
            // block goes on from where the last one ended, so that no step is
            // skipped or sent twice; what the source passed over is sent on
            // the first sample.
            start = followedEnd_;
            left = p + gap;
            end = start + left;
            lead = -gap;
        }
    }
    if (!following) {
        // Running free, positions come from the samples counted since the
        // tempo last changed rather than from a sum of block advances, so
        // that an hour of blocks keeps each step on its sample.
        if (tempo_ != anchorTempo_ || 60.0 * dspInfo->sampleRate != anchorSecondsRate_) {
            anchorTempo_ = tempo_;
            anchorSecondsRate_ = 60.0 * dspInfo->sampleRate;
            anchorPosition_ = position;
            anchorSample_ = sampleCounter_;
        }
        end = freePositionAfter(b);
        left = end - start;
    }
    // Each pass of the loop lands on the samples its positions fall on, the
    // same at every block size. Ranges stop a millionth of a sample short of
    // the block's end: a step on the next block's first sample is sent there.
    Pass pass{following, p, lead, start};
    double from = start - slack;
    for (int turn = 0; end > loopLength + slack && turn < kMaxWrapsPerBlock; ++turn) {
        emitRange(pass, from, loopLength);
        const double before = std::max(0.0, loopLength - start);
        // Notes the shorter followed bar cut off end where it ends.
        closeHeldNotes(sampleOf(pass, loopLength));
        buildEventMap(false);
        if (following) {
            pass.lead += before;
            left -= before;
            end = restart + left;
        } else {
            anchorPosition_ += restart - loopLength;
            end = freePositionAfter(b);
            left = end - restart;
        }
        start = from = pass.start = restart;
        if (!(loopLength > start)) {
            left = 0.0;
            end = start;
            break;
        }
    }
    if (left > 0.0)
        emitRange(pass, from, end - slack);
    endedOnLoopEnd_ = end >= loopLength - slack;
    // Kept running free too: a source taken up while playing is a move from here.
    followedEnd_ = end;
    followedBlock_ = p;
    if (!following) {
        position_ = end;
        sampleCounter_ += b;
    }
}

double MIDIStepSequencer::freePositionAfter(std::int32_t samples) const {
    // Samples times tempo over 60 rate, rounded once: a step on a sample
    // comes out exact.
    return anchorPosition_ + (sampleCounter_ + samples - anchorSample_) * anchorTempo_ / anchorSecondsRate_;
}

std::int32_t MIDIStepSequencer::sampleOf(const Pass& pass, double key) const {
    const std::int32_t b = dspInfo->bufferSize;
    // Following, the block's advance spreads over all b samples; running
    // free, the samples since the anchor at its tempo and rate.
    const double at = pass.following
                          ? b * (pass.lead + key - pass.start) / pass.advance
                          : (key - anchorPosition_) * anchorSecondsRate_ / anchorTempo_ - (sampleCounter_ - anchorSample_);
    // A millionth of a sample keeps an event on a whole sample despite rounding.
    return static_cast<std::int32_t>(std::clamp(std::floor(at + 1e-6), 0.0, b - 1.0));
}

void MIDIStepSequencer::emitRange(const Pass& pass, double from, double to) {
    for (std::size_t i = eventMap_.lowerBound(from); i < eventMap_.size() && eventMap_[i].key < to; ++i) {
        const StepEventMap::Entry& e = eventMap_[i];
        append(e.status, e.note, e.velocity, sampleOf(pass, e.key));
    }
}

void MIDIStepSequencer::append(std::uint8_t status, std::uint8_t note, std::uint8_t velocity, std::int32_t offset) {
    if (out_.size() >= out_.capacity())
        return;
    out_.push_back(makeMIDIEvent(status, note, velocity, offset));
    held_[status & 0x0F][note & 0x7F] = velocity > 0;
}

void MIDIStepSequencer::closeHeldNotes(std::int32_t offset) {
    for (int k = 0; k < StepGrid::kChannels; ++k)
        for (int n = 0; n < StepGrid::kNotes; ++n)
            if (held_[k][n])
                append(static_cast<std::uint8_t>(0x90 | k), static_cast<std::uint8_t>(n), 0, offset);
}

void MIDIStepSequencer::endNotesAcross(double from, double to) {
    const bool forward = to > from;
    const double low = forward ? from : to, high = forward ? to : from;
    for (std::size_t i = eventMap_.lowerBound(low); i < eventMap_.size() && eventMap_[i].key < high; ++i) {
        const StepEventMap::Entry& e = eventMap_[i];
        // Forward, the note offs passed over; back, the note ons ahead.
        if (held_[e.status & 0x0F][e.note & 0x7F] && (e.velocity == 0) == forward)
            append(e.status, e.note, 0, 0);
    }
}

void MIDIStepSequencer::buildEventMap(bool restart) {
    eventMap_.clear();
    const std::uint32_t size = playList_.size();
    const std::uint32_t last = size > 0 ? size - 1 : 0;
    const std::uint32_t first = std::min(playList_.startEvent(), last);
    const std::uint32_t end = std::min(std::max(playList_.endEvent(), first), last);
    std::uint32_t next = nextEvent_;
    if (restart || next > end || next < first)
        next = first;
    const bool listed = playlistMode_;
    const PlayListEvent::Values event = playList_.event(next).load();
    const int steps = listed ? event.numSteps : static_cast<std::int32_t>(steps_);
    position_ = 0.0;
    if (restart) {
        setSignatureFromSteps(steps);
        sampleCounter_ = 0.0;
        anchorTempo_ = 0.0;
        barStart_ = 0.0;
    } else {
        barStart_ += barLength_;
        signaturePending_ = true;
        pendingSteps_ = steps;
    }
    getSourceSyncInfo().looping = false;
    for (int k = 0; k < StepGrid::kChannels; ++k)
        addChannelNotes(k, listed ? event.channelSequences[k] : grid_.sequenceFor(k), std::min(steps, 32));
    eventMap_.finish();
    currentEvent_ = next;
    nextEvent_ = next + 1;
}

void MIDIStepSequencer::addChannelNotes(int channel, std::int32_t sequence, int steps) {
    using namespace step_sequencer;
    if (steps <= 0)
        return;
    const auto status = static_cast<std::uint8_t>(0x90 | channel);
    const double early = ppqPerSample_;
    for (int n = 0; n < StepGrid::kNotes; ++n) {
        if (!grid_.noteUsed(sequence, n))
            continue;
        const auto note = static_cast<std::uint8_t>(n);
        bool held = false;
        for (int j = 0; j < steps; ++j) {
            const std::int8_t cell = grid_.cell(sequence, j, n);
            const double t = j * kStepQuarters;
            if (cell > 0) {
                if (held)
                    eventMap_.add(t - early, status, note, 0, 2 * j);
                eventMap_.add(t, status, note, static_cast<std::uint8_t>(cell), 2 * j + 1);
                held = true;
            } else if (cell == 0 && held) {
                eventMap_.add(t - early, status, note, 0, 2 * j);
                held = false;
            }
        }
        if (held)
            eventMap_.add(steps * kStepQuarters - early, status, note, 0, 2 * steps);
    }
}

} // namespace kestro
