// The DSP adapter: building, the inner context, and the two processing
// paths. The path follows the inner context: one sample at the outer rate
// runs the inside sample by sample through pullSample; anything else runs
// one inner block per outer block between the two rate converters.

#include "engine/poly/DSPAdapter.h"

#include "engine/clock/Clock.h"
#include "engine/config/Config.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/ContainerLimits.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestro {

namespace {

constexpr std::size_t kEventRoom = 32;
constexpr std::int32_t kMaxQuality = 10;

template <class T>
std::unique_ptr<std::vector<T>[]> eventVectors(std::uint32_t count, std::size_t room = kEventRoom) {
    auto vectors = std::make_unique<std::vector<T>[]>(std::max<std::uint32_t>(count, 1));
    for (std::uint32_t k = 0; k < count; ++k)
        vectors[k].reserve(room);
    return vectors;
}

void pointInto(std::vector<Sample>& storage, std::vector<Sample*>& blocks, std::uint32_t count, std::size_t frames) {
    storage.assign(count * frames, Sample(0));
    blocks.resize(count);
    for (std::uint32_t k = 0; k < count; ++k)
        blocks[k] = storage.data() + k * frames;
}

// Ends a note or a hold: note-offs (and note-ons of velocity 0), sustain
// and sostenuto released, all sound off, reset all controllers, all notes off.
bool endsNoteOrHold(const MIDIEvent& e) {
    switch (e.status & 0xF0) {
    case 0x80:
        return true;
    case 0x90:
        return e.data2 == 0;
    case 0xB0:
        switch (e.data1) {
        case 64:
        case 66:
            return e.data2 < 64;
        case 120:
        case 121:
        case 123:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

// The inner context's frames for one short block; the whole block again
// when it ends, also by an exception.
class InnerFrames {
public:
    // The pre-block tick may have set them already.
    InnerFrames(DSPInfo& info, std::size_t frames) : info_(info) {
        if (static_cast<std::int32_t>(frames) != info_.bufferSize)
            info_.setBlockFrames(static_cast<std::int32_t>(frames));
    }
    ~InnerFrames() {
        if (info_.bufferSize != info_.blockSize)
            info_.setBlockFrames(info_.blockSize);
    }
    InnerFrames(const InnerFrames&) = delete;
    InnerFrames& operator=(const InnerFrames&) = delete;

private:
    DSPInfo& info_;
};

} // namespace

DSPAdapter::DSPAdapter(VorbelContext* instance, VorbelGroup* group, const DSPInfo& settings, std::int32_t mode,
                       double multiplier)
    : rateMode_(mode == RateMode ? 1 : 0) {
    setContext(instance);
    setTypeId(kTypeId);
    multiplier_ = rateMode_ ? ContainerLimits::checkedRateMultiplier(multiplier) : multiplier;
    effective_ = rateMode_ ? multiplier_ : 1.0;
    innerInfo_ = std::make_unique<DSPInfo>(static_cast<std::int32_t>(settings.sampleRateInt), settings.bufferSize,
                                           static_cast<std::int32_t>(settings.fftSize),
                                           static_cast<std::int32_t>(settings.fftOverlap), settings.higherPrecision,
                                           true);
    if (!group) {
        TraceLog::error("DSPAdapter: no group to adapt");
        quality_ = readResamplerQuality();
        return;
    }
    innerGroup_ = group;
    recordInsideLinks();
    NamedObject::setName(group->getName());
    guiState = group->getGuiState();
    geometries = group->getGeometries();
    countGroupPorts();
    if (rateMode_)
        unheardEnds_ = eventVectors<MIDIEvent>(midiIns_, MIDINoteRoom::kPortRoom);
    moveGroupTo(innerInfo_.get());
    group->setContained(true, getUID());
    relinkInsideLinks();
    quality_ = readResamplerQuality();
    innerPlan_ = std::make_unique<RenderPlan>(RenderPlan::roomFor(*group) + 16);
}

DSPAdapter::~DSPAdapter() {
    blockStart_.detach();
    closeUI();
    releaseBuffers();
    delete innerGroup_;
    innerGroup_ = nullptr;
    innerInfo_.reset();
}

// --- building (GUI thread) --------------------------------------------------------------------------

void DSPAdapter::countGroupPorts() {
    for (const int direction : {DirectionInput, DirectionOutput}) {
        const bool in = direction == DirectionInput;
        for (const ChannelInfo& port : innerGroup_->getChannels(direction)) {
            switch (port.kind) {
            case PortKind::Sample:
                ++(in ? audioIns_ : audioOuts_);
                break;
            case PortKind::MIDI:
                ++(in ? midiIns_ : midiOuts_);
                break;
#if VORBEL_HAS_DISCRETE
            case PortKind::Discrete:
                ++(in ? discreteInCount : discreteOutCount);
                break;
#endif
            default:
                TraceLog::error("DSP Adapter BAD! shouldn't get spectral channels");
                break;
            }
        }
    }
    sampleInCount = audioIns_;
    sampleOutCount = audioOuts_;
    midiInCount = midiIns_;
    midiOutCount = midiOuts_;
#if VORBEL_HAS_DISCRETE
    discreteIns_ = discreteInCount;
#endif
}

void DSPAdapter::recordInsideLinks() {
    ParameterPool& pool = ParameterPool::instance();
    std::vector<Vorbel*> modules;
    collectGroupVorbels(innerGroup_, modules);
    for (Vorbel* module : modules) {
        ParameterLinkList links;
        pool.getLinksOfSource(module, links);
        for (const ParameterLinkPair& link : links) {
            ParameterSource* from = link.first ? link.first->getOwner() : nullptr;
            ParameterSource* to = link.second ? link.second->getOwner() : nullptr;
            if (!from || !to || !innerGroup_->containsChild(from->getUID(), true) ||
                !innerGroup_->containsChild(to->getUID(), true))
                continue;
            const RecordedLink record{from->getUID(), link.first->getId(), to->getUID(), link.second->getId()};
            const bool known = std::any_of(recordedLinks_.begin(), recordedLinks_.end(), [&](const RecordedLink& r) {
                return r.sourceUID == record.sourceUID && r.sourceId == record.sourceId &&
                       r.targetUID == record.targetUID && r.targetId == record.targetId;
            });
            if (!known)
                recordedLinks_.push_back(record);
        }
    }
    recordDroppedLinks(innerGroup_, true);
    pool.removeGroup(innerGroup_, true, true);
}

void DSPAdapter::relinkInsideLinks() {
    for (const RecordedLink& link : recordedLinks_) {
        Vorbel* from = findVorbelByUID(link.sourceUID);
        Vorbel* to = findVorbelByUID(link.targetUID);
        Parameter* source = from ? from->getParameter(link.sourceId) : nullptr;
        Parameter* target = to ? to->getParameter(link.targetId) : nullptr;
        if (source && target)
            ParameterPool::instance().linkParameters(source, target, nullptr, true);
    }
    recordedLinks_.clear();
}

std::int32_t DSPAdapter::readResamplerQuality() {
    std::int32_t quality = 4;
    readConfigInt(kCfgDSPResamplerQuality, quality);
    if (quality < 0) {
        TraceLog::infof("auto correcting resample quality from %d to 0.", quality);
        return 0;
    }
    if (quality > kMaxQuality) {
        TraceLog::infof("auto correcting resample quality from %d to 10.", quality);
        return kMaxQuality;
    }
    TraceLog::infof("DSPAdapter will use resample quality : %d", quality);
    return quality;
}

bool DSPAdapter::init(VorbelContext* context, DSPInfo* outer) {
    setContext(context);
    dspInfo = outer;
    const bool built = createChannels();
    if (innerGroup_ && dspInfo) {
        std::int32_t rate = 0;
        std::int32_t block = 0;
        chooseInner(rate, block);
        // The context made from the caller's settings is kept when it is
        // the one the outer context asks for.
        if (innerInfo_ && static_cast<std::int32_t>(innerInfo_->sampleRateInt) == rate &&
            innerInfo_->blockSize == block && innerGroup_->getDSPInfo() == innerInfo_.get()) {
            innerTime_ = 0;
            allocateBuffers();
        } else {
            rebuildInner(rate, block);
        }
    }
    initDSP();
    if (rateMode_)
        blockStart_.attach();
    parameterChanged(ParamAllChanged, nullptr);
    return built;
}

void DSPAdapter::dspInfoChanged() {
    blockStart_.afterContextChange();
    if (!innerGroup_ || !dspInfo)
        return;
    std::int32_t rate = 0;
    std::int32_t block = 0;
    chooseInner(rate, block);
    rebuildInner(rate, block);
}

void DSPAdapter::moveGroupTo(DSPInfo* info) {
    innerGroup_->preDSPInfoChanged();
    innerGroup_->resetDSPInfo(info);
}

void DSPAdapter::chooseInner(std::int32_t& rate, std::int32_t& block) {
    rate = static_cast<std::int32_t>(dspInfo->sampleRateInt);
    block = 1;
    effective_ = 1.0;
    if (!rateMode_)
        return;
    if (ContainerLimits::innerRateAndBlock(*dspInfo, multiplier_, rate, block)) {
        effective_ = multiplier_;
        return;
    }
    // Running at a rate the inner context would replace, or with blocks of
    // another length, would lose or repeat audio every block.
    TraceLog::errorf("DSPAdapter %s: multiplier %g does not fit %u Hz with blocks of %d, running at the outer rate",
                     getUID().c_str(), multiplier_, dspInfo->sampleRateInt, dspInfo->bufferSize);
    rate = static_cast<std::int32_t>(dspInfo->sampleRateInt);
    block = dspInfo->bufferSize;
}

void DSPAdapter::rebuildInner(std::int32_t rate, std::int32_t block) {
    auto next = std::make_unique<DSPInfo>(rate, block, static_cast<std::int32_t>(dspInfo->fftSize),
                                          static_cast<std::int32_t>(dspInfo->fftOverlap), dspInfo->higherPrecision,
                                          rateMode_ != 0);
    releaseBuffers();
    moveGroupTo(next.get());
    // The old context goes once nothing inside refers to it.
    innerInfo_.swap(next);
    innerTime_ = 0;
    allocateBuffers();
}

void DSPAdapter::releaseBuffers() {
    inputConverter_.release();
    outputConverter_.release();
}

void DSPAdapter::allocateBuffers() {
    const auto outer = static_cast<std::size_t>(std::max(dspInfo->bufferSize, 0));
    const auto inner = static_cast<std::size_t>(std::max(innerInfo_->blockSize, 0));
    pointInto(innerInput_, innerInputBlocks_, audioIns_, inner);
    pointInto(innerOutput_, innerOutputBlocks_, audioOuts_, std::max(inner, outer));
    // Each holds up to what one MIDI port takes in a block.
    if (!innerMIDI_)
        innerMIDI_ = eventVectors<MIDIEvent>(midiIns_, MIDINoteRoom::kPortRoom);
    outputMIDI_ = eventVectors<MIDIEvent>(midiOuts_, MIDINoteRoom::kPortRoom);
    laterMIDI_ = eventVectors<MIDIEvent>(midiIns_, MIDINoteRoom::kPortRoom);
    outerPhase_ = 0;
    sampleMIDI_ = eventVectors<MIDIEvent>(midiIns_, MIDINoteRoom::kPortRoom);
    outputRooms_ = std::make_unique<MIDINoteRoom[]>(std::max<std::uint32_t>(midiOuts_, 1));
#if VORBEL_HAS_DISCRETE
    noDiscrete_ = eventVectors<DiscreteEvent>(discreteIns_);
#endif
    inputValues_.assign(audioIns_, Sample(0));
    outputValues_.assign(audioOuts_, Sample(0));
    midiCursor_.assign(midiIns_, 0);
    if (rateMode_ && !runsSampleBySample()) {
        const std::uint32_t outerRate = dspInfo->sampleRateInt;
        const std::uint32_t innerRate = innerInfo_->sampleRateInt;
        if (!inputConverter_.configure(audioIns_, outerRate, innerRate, quality_, outer, inner) ||
            !outputConverter_.configure(audioOuts_, innerRate, outerRate, quality_, inner, outer))
            releaseBuffers();
    }
}

bool DSPAdapter::setSampleRateMultiplier(double multiplier) {
    if (!rateMode_) {
        TraceLog::errorf("DSPAdapter %s: no sample rate multiplier in one-sample mode", getUID().c_str());
        return false;
    }
    if (ContainerLimits::checkedRateMultiplier(multiplier) != multiplier)
        return false;
    std::int32_t rate = 0;
    std::int32_t block = 0;
    if (dspInfo && !ContainerLimits::innerRateAndBlock(*dspInfo, multiplier, rate, block)) {
        TraceLog::errorf("DSPAdapter %s: multiplier %g refused, it does not fit %u Hz with blocks of %d",
                         getUID().c_str(), multiplier, dspInfo->sampleRateInt, dspInfo->bufferSize);
        return false;
    }
    if (!lock_.lock()) {
        TraceLog::errorf("DSPAdapter %s: lock failed, multiplier unchanged", getUID().c_str());
        return false;
    }
    multiplier_ = multiplier;
    if (innerGroup_ && dspInfo) {
        chooseInner(rate, block);
        rebuildInner(rate, block);
    } else {
        effective_ = multiplier;
    }
    lock_.unlock();
    return true;
}

VorbelGroup* DSPAdapter::takeGroup() {
    const bool locked = lock_.lock();
    VorbelGroup* group = innerGroup_;
    if (group) {
        releaseBuffers();
        if (dspInfo)
            moveGroupTo(dspInfo);
        group->setContained(false, std::string());
        innerGroup_ = nullptr;
    }
    if (locked)
        lock_.unlock();
    return group;
}

std::size_t DSPAdapter::getLatency() const {
    if (!innerInfo_ || !dspInfo || runsSampleBySample() || effective_ <= 0.0)
        return 0;
    return static_cast<std::size_t>(static_cast<double>(inputConverter_.latency()) / effective_) +
           outputConverter_.latency();
}

bool DSPAdapter::runsSampleBySample() const {
    // An inner sample at another rate is not an outer sample: a block of one
    // at a lower rate still goes through the converters. The block size, as
    // the frames may be a short block's from the pre-block tick on.
    return innerInfo_->blockSize <= 1 && innerInfo_->sampleRateInt == dspInfo->sampleRateInt;
}

// --- module operations ---------------------------------------------------------------------------------

void DSPAdapter::updateChannelNames() { nameChannelsAfter(innerGroup_); }

void DSPAdapter::setParentGroup(VorbelGroup* group) {
    Vorbel::setParentGroup(group);
    if (innerGroup_)
        innerGroup_->setParentGroup(group);
}

void DSPAdapter::setUID(const std::string& text) {
    Vorbel::setUID(text);
    if (innerGroup_)
        innerGroup_->setContained(true, text);
}

void DSPAdapter::start() {
    if (innerGroup_)
        innerGroup_->start();
}

void DSPAdapter::stop() {
    clearChannels(1, PortKind::AllKinds);
    // The converters hold the last moments of the audio before the stop;
    // the next start begins as a new adapter does, with the filter delay in
    // silence.
    const bool locked = lock_.lock();
    inputConverter_.reset();
    outputConverter_.reset();
    if (locked)
        lock_.unlock();
    if (innerGroup_)
        innerGroup_->stop();
}

void DSPAdapter::setOffline() {
    if (innerGroup_)
        innerGroup_->setOffline();
}

bool DSPAdapter::hasCapabilities(std::int32_t mask) {
    if (mask & CapReserved256)
        return false;
    return GroupWrapper::hasCapabilities(mask);
}

void DSPAdapter::setSyncSource(SyncSource* source) {
    Vorbel::setSyncSource(source);
    if (!rateMode_ || !innerGroup_)
        return;
    // The caller adds the adapter to the source's listeners; the group that
    // follows must be one of them too, or a deleted source leaves it holding
    // the source and the group never receives its record.
    innerGroup_->setSyncSource(source);
    if (source)
        source->addListener(innerGroup_);
}

SyncSource* DSPAdapter::getSyncSource() const {
    if (rateMode_ && innerGroup_)
        return innerGroup_->getSyncSource();
    return Vorbel::getSyncSource();
}

void DSPAdapter::getLinks(ParameterLinkList& out) {
    if (innerGroup_)
        static_cast<ParameterSource*>(innerGroup_)->getLinks(out);
    getOwnLinks(out);
}

// --- render thread ----------------------------------------------------------------------------------------

void DSPAdapter::silence(std::uint32_t frames) {
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        std::memset(sampleOut[k], 0, frames * sizeof(Sample));
}

void DSPAdapter::process() {
    if (!dspInfo)
        return;
    const auto frames = static_cast<std::uint32_t>(std::max(dspInfo->bufferSize, 0));
    // One-sample mode takes no lock: nothing rebuilds it while audio runs.
    if (!rateMode_) {
        if (innerGroup_ && innerInfo_)
            processSamples();
        else
            silence(frames);
        return;
    }
    if (!lock_.tryLock()) {
        // A multiplier change is rebuilding the inside, its connectors
        // included: one block of silence, nothing inside touched. The
        // inside still holds its notes, so their ends wait for it.
        silence(frames);
        keepNoteEnds();
        return;
    }
    try {
        if (endsPending_)
            handOnNoteEnds();
        if (!innerGroup_ || !innerInfo_)
            silence(frames);
        else if (runsSampleBySample())
            processSamples();
        else
            processRate();
    } catch (...) {
        // The render path reports it; an adapter left locked would be
        // silent for good, and a later multiplier change would wait on it.
        lock_.unlock();
        throw;
    }
    lock_.unlock();
}

void DSPAdapter::keepNoteEnds() {
    if (!unheardEnds_)
        return;
    for (std::uint32_t i = 0; i < midiIns_; ++i) {
        std::vector<MIDIEvent>& kept = unheardEnds_[i];
        for (MIDIEvent event : midiIn[i])
            if (endsNoteOrHold(event) && kept.size() < kept.capacity()) {
                event.offset = 0;
                kept.push_back(event);
                endsPending_ = 1;
            }
    }
}

// Ahead of the block's own events, at its first sample, within the room
// the input reserves.
void DSPAdapter::handOnNoteEnds() {
    endsPending_ = 0;
    for (std::uint32_t i = 0; i < midiIns_; ++i) {
        std::vector<MIDIEvent>& kept = unheardEnds_[i];
        std::vector<MIDIEvent>& events = midiIn[i];
        const std::size_t count = std::min(kept.size(), events.capacity() - events.size());
        events.insert(events.begin(), kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count));
        kept.clear();
    }
}

void DSPAdapter::processSamples() {
    const auto frames = static_cast<std::uint32_t>(dspInfo->bufferSize);
    GroupConnector* in = innerGroup_->getInputConnector();
    GroupConnector* out = innerGroup_->getOutputConnector();
    silence(frames);
    if (!out)
        return;
    const std::uint64_t start = currentTime;
    innerGroup_->beginSampleMode();
    std::fill(midiCursor_.begin(), midiCursor_.end(), 0);
    GroupPortBuffers feed;
    feed.values = inputValues_.data();
    feed.midi = sampleMIDI_.get();
#if VORBEL_HAS_DISCRETE
    feed.discrete = noDiscrete_.get();
#endif
    GroupPortBuffers taken;
    taken.values = outputValues_.data();
    taken.midi = outputMIDI_.get();
    for (std::uint32_t d = 0; d < frames; ++d) {
        if (in) {
            for (std::uint32_t j = 0; j < audioIns_; ++j)
                inputValues_[j] = sampleIn[j][d];
            // Inputs are sorted by offset: each sample takes the events at
            // its own offset.
            for (std::uint32_t i = 0; i < midiIns_; ++i) {
                const std::vector<MIDIEvent>& events = midiIn[i];
                std::size_t& next = midiCursor_[i];
                sampleMIDI_[i].clear();
                while (next < events.size() && events[next].offset < static_cast<std::int32_t>(d))
                    ++next;
                while (next < events.size() && events[next].offset == static_cast<std::int32_t>(d))
                    sampleMIDI_[i].push_back(events[next++]);
            }
            in->feedSingle(feed);
        }
        out->gatherSample(start + d);
        out->copySingleInputsTo(taken);
        for (std::uint32_t j = 0; j < audioOuts_; ++j)
            sampleOut[j][d] = outputValues_[j];
        for (std::uint32_t i = 0; i < midiOuts_; ++i)
            for (MIDIEvent event : outputMIDI_[i]) {
                event.offset = static_cast<std::int32_t>(d);
                outputRooms_[i].add(midiOut[i], event);
            }
        out->clearSampleInputs();
    }
    innerGroup_->endSampleMode();
    out->clearInputs();
}

void DSPAdapter::scaleEventsIn(std::size_t phase, std::size_t inner) {
    const auto first = static_cast<std::size_t>(std::floor(static_cast<double>(phase) * effective_));
    for (std::uint32_t i = 0; i < midiIns_; ++i) {
        std::vector<MIDIEvent>& into = innerMIDI_[i];
        std::vector<MIDIEvent>& later = laterMIDI_[i];
        into.clear();
        for (MIDIEvent event : later) {
            event.offset = 0;
            into.push_back(event);
        }
        later.clear();
        for (MIDIEvent event : midiIn[i]) {
            const double at = static_cast<double>(phase + static_cast<std::size_t>(std::max(event.offset, 0)));
            const auto sample = static_cast<std::size_t>(std::floor(at * effective_)) - first;
            std::vector<MIDIEvent>& to = sample < inner ? into : later;
            event.offset = static_cast<std::int32_t>(sample < inner ? sample : 0);
            if (to.size() < to.capacity())
                to.push_back(event);
        }
    }
}

void DSPAdapter::scaleEventsOut(std::vector<MIDIEvent>* into, std::size_t phase) {
    const auto first = static_cast<std::size_t>(std::floor(static_cast<double>(phase) * effective_));
    for (std::uint32_t i = 0; i < midiOuts_; ++i)
        for (MIDIEvent event : outputMIDI_[i]) {
            // The outer sample in which the inner one falls, within the block.
            const double at = static_cast<double>(first + static_cast<std::size_t>(std::max(event.offset, 0)));
            const auto sample =
                static_cast<std::int64_t>(std::floor(at / effective_)) - static_cast<std::int64_t>(phase);
            event.offset = static_cast<std::int32_t>(std::max<std::int64_t>(sample, 0));
            outputRooms_[i].add(into[i], event);
        }
}

// One inner block: the input converter's output fed to the inside, the
// inside pulled, its audio pushed into the output converter and its events
// kept in outputMIDI_.
void DSPAdapter::runInnerBlock() {
    const auto inner = static_cast<std::size_t>(innerInfo_->bufferSize);
    GroupConnector* in = innerGroup_->getInputConnector();
    GroupConnector* out = innerGroup_->getOutputConnector();
    // Marks the group as processed for this inner block, so its input
    // connector takes the feed below as this block's.
    innerGroup_->gatherInputs(innerTime_, true);
    if (in) {
        for (std::uint32_t j = 0; j < audioIns_; ++j)
            inputConverter_.pull(j, innerInputBlocks_[j], inner);
        GroupPortBuffers feed;
        feed.samples = innerInputBlocks_.data();
        feed.midi = innerMIDI_.get();
#if VORBEL_HAS_DISCRETE
        feed.discrete = noDiscrete_.get();
#endif
        in->feed(feed);
    }
    Clock* clock = innerInfo_->clock;
    if (clock)
        clock->tryTickPre(innerTime_);
    if (out) {
        // The inside as the connector's gathering through getOutputAt asks it.
        if (innerPlan_) {
            if (!innerPlan_->current(1)) {
                innerPlan_->begin(1);
                innerPlan_->addInside(innerGroup_, true);
            }
            innerPlan_->run(innerTime_);
        }
        out->gatherInputsAt(innerTime_);
    }
    if (clock)
        clock->tryTickPost(innerTime_);
    for (std::uint32_t i = 0; i < midiOuts_; ++i)
        outputMIDI_[i].clear();
    if (out) {
        GroupPortBuffers taken;
        taken.samples = innerOutputBlocks_.data();
        taken.midi = outputMIDI_.get();
        out->copyInputsTo(taken);
        out->clearInputs();
    }
    for (std::uint32_t j = 0; j < audioOuts_; ++j)
        outputConverter_.push(j, innerOutputBlocks_[j], inner);
    innerTime_ += inner;
}

// A short outer block (a host block of fewer frames) runs an inner block of
// the inner samples due by its end, none when a slower inside has no sample
// ending in it; a whole outer block lasts a whole inner one.
std::size_t DSPAdapter::innerFramesFor(std::size_t phase, std::size_t frames) const {
    const auto first = static_cast<std::size_t>(std::floor(static_cast<double>(phase) * effective_));
    const auto due = static_cast<std::size_t>(std::floor(static_cast<double>(phase + frames) * effective_));
    return std::min(due - first, static_cast<std::size_t>(std::max(innerInfo_->blockSize, 1)));
}

void DSPAdapter::clockTick(std::uint64_t, bool preBlock) {
    if (!preBlock || !rateMode_ || !lock_.tryLock())
        return;
    if (innerGroup_ && innerInfo_ && dspInfo && !runsSampleBySample()) {
        const std::size_t inner =
            innerFramesFor(outerPhase_, static_cast<std::size_t>(std::max(dspInfo->bufferSize, 0)));
        // A block that runs no inner sample leaves the frames as they are.
        innerInfo_->runsNoFrames = inner == 0;
        if (inner > 0 && static_cast<std::int32_t>(inner) != innerInfo_->bufferSize)
            innerInfo_->setBlockFrames(static_cast<std::int32_t>(inner));
    }
    lock_.unlock();
}

// Caller holds "DSPA".
void DSPAdapter::processRate() {
    const auto frames = static_cast<std::uint32_t>(dspInfo->bufferSize);
    const std::size_t phase = outerPhase_;
    const std::size_t end = phase + frames;
    const std::size_t inner = innerFramesFor(phase, frames);
    const auto whole = static_cast<std::size_t>(std::max(dspInfo->blockSize, 1));
    outerPhase_ = end % whole;
    for (std::uint32_t j = 0; j < audioIns_; ++j)
        inputConverter_.push(j, sampleIn[j], frames);
    scaleEventsIn(phase, inner);
    for (std::uint32_t i = 0; i < midiOuts_; ++i)
        outputMIDI_[i].clear();
    if (inner > 0) {
        InnerFrames shortBlock(*innerInfo_, inner);
        runInnerBlock();
    }
    innerInfo_->runsNoFrames = false;
    for (std::uint32_t j = 0; j < audioOuts_; ++j)
        outputConverter_.pull(j, sampleOut[j], frames);
    scaleEventsOut(midiOut, phase);
}

void DSPAdapter::beginSampleMode() {
    if (rateMode_)
        sampleModeLocked_ = lock_.tryLock() ? 1 : 0;
}

void DSPAdapter::processSample() {
    if (!rateMode_ || !sampleModeLocked_ || !innerGroup_ || !innerInfo_ || innerInfo_->bufferSize <= 1 || !dspInfo)
        return;
    const auto frames = static_cast<std::size_t>(std::max(dspInfo->bufferSize, 1));
    for (std::uint32_t j = 0; j < audioIns_; ++j)
        inputConverter_.pushRepeated(j, sampleInValues[j], frames);
    // The events are this outer sample's, the first of the inner block.
    for (std::uint32_t i = 0; i < midiIns_; ++i)
        for (MIDIEvent& event : midiIn[i])
            event.offset = 0;
    scaleEventsIn(0, static_cast<std::size_t>(innerInfo_->bufferSize));
    // Sample mode leaves the inputs to the module: these events are used.
    for (std::uint32_t i = 0; i < midiIns_; ++i)
        midiIn[i].clear();
    runInnerBlock();
    for (std::uint32_t j = 0; j < audioOuts_; ++j) {
        Sample first = 0;
        outputConverter_.pull(j, &first, 1);
        if (frames > 1)
            outputConverter_.pull(j, innerOutputBlocks_[j], frames - 1);
        sampleOutValues[j] = first;
    }
    for (std::uint32_t i = 0; i < midiOuts_; ++i)
        midiOut[i].clear();
    scaleEventsOut(midiOut, 0);
}

void DSPAdapter::endSampleMode() {
    if (rateMode_ && sampleModeLocked_) {
        lock_.unlock();
        sampleModeLocked_ = 0;
    }
}

} // namespace kestro
