// The polyphonic container: building and removing voices, and running them.
//
// Voices are not children of any group: the container feeds each running
// voice's input connector with its own inputs (the voice's own MIDI list in
// place of the first MIDI input), gathers the voice's output connector and
// adds what arrived into its outputs. Idle voices cost nothing.

#include "engine/dsp/BlockSum.h"
#include "engine/poly/PolyphonicVorbel.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/ContainerLimits.h"
#include "engine/poly/VoiceCloner.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstring>

namespace kestro {

namespace {

#if VORBEL_HAS_DISCRETE
// The voices' events merge within the room the output port took, in voice
// order; what does not fit is dropped rather than grown on the render thread.
void appendWithinRoom(std::vector<DiscreteEvent>& to, const std::vector<DiscreteEvent>& from) {
    const std::size_t fits = std::min(from.size(), to.capacity() - to.size());
    to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(fits));
}
#endif

bool neverLinkedToCopies(std::int32_t id) {
    return id == ParamOpenUI || id == ParamPresetNumber || id == ParamMutate || id == ParamRandomize;
}

bool liesIn(Vorbel* module, VorbelGroup* group) {
    for (Vorbel* at = module; at; at = at->getParentGroup())
        if (at == group)
            return true;
    return false;
}

std::size_t followersOfOutside(VorbelGroup* voice, VorbelGroup* group) {
    std::size_t count = 0;
    for (const auto& [uid, child] : group->getChildren()) {
        auto* source = dynamic_cast<Vorbel*>(child->getSyncSource());
        if (source && !liesIn(source, voice))
            ++count;
        if (auto* container = dynamic_cast<PolyphonicVorbel*>(child.get()))
            for (VorbelGroup* inner : container->getVoices())
                count += followersOfOutside(voice, inner);
        else if (auto* wrapper = dynamic_cast<GroupWrapper*>(child.get()))
            count += wrapper->wrappedGroup() ? followersOfOutside(voice, wrapper->wrappedGroup()) : 0;
        else if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()))
            count += followersOfOutside(voice, nested);
    }
    return count;
}

// The modules of voice (of the voices of the containers in it too) that
// follow a module outside it.
std::size_t followersOfOutside(VorbelGroup* voice) { return followersOfOutside(voice, voice); }

} // namespace

PolyphonicVorbel::PolyphonicVorbel(VorbelContext* instance, VorbelGroup* group, std::uint32_t polyphony,
                                   VoiceCloner* cloner)
    : cloner_(cloner ? cloner : VoiceCloner::installed()) {
    setContext(instance);
    setTypeId(kTypeId);
    allocator_.setSinkSwitch(this);
    const std::uint32_t wanted = ContainerLimits::checkedPolyphony(polyphony);
    if (!group) {
        TraceLog::error("PolyphonicVorbel: no group to polyphonise");
        return;
    }
    recordGroupLinks(group);
    NamedObject::setName(group->getName());
    guiState = group->getGuiState();
    geometries = group->getGeometries();

    sampleInCount = countPorts(group, DirectionInput, PortKind::Sample);
    midiInCount = countPorts(group, DirectionInput, PortKind::MIDI);
    magnitudeInCount = countPorts(group, DirectionInput, PortKind::Magnitude);
    frequencyInCount = countPorts(group, DirectionInput, PortKind::Frequency);
    groupAudioOuts_ = countPorts(group, DirectionOutput, PortKind::Sample);
    groupMidiOuts_ = countPorts(group, DirectionOutput, PortKind::MIDI);
    groupMidiIns_ = midiInCount;
    sampleOutCount = groupAudioOuts_;
    midiOutCount = groupMidiOuts_;
    magnitudeOutCount = countPorts(group, DirectionOutput, PortKind::Magnitude);
    frequencyOutCount = countPorts(group, DirectionOutput, PortKind::Frequency);
#if VORBEL_HAS_DISCRETE
    discreteInCount = countPorts(group, DirectionInput, PortKind::Discrete);
    groupDiscreteOuts_ = countPorts(group, DirectionOutput, PortKind::Discrete);
    discreteOutCount = groupDiscreteOuts_;
#endif
    if (groupAudioOuts_ > 1)
        sampleOutCount = groupAudioOuts_ - 1;  // the last one is the activity signal
    else
        TraceLog::error("Group to polyphonise is wrong!");

    voices_.push_back(group);
    const std::size_t made = createVoices(wanted);
    if (made < wanted)
        TraceLog::errorf("PolyphonicVorbel: %zu of %u voices made, polyphony is %zu", made, wanted, made);
    polyphony_ = voices_.size() - 1;
    voiceCount_ = voices_.size();
    restoreGroupLinks(group->getUID());

    allocator_.setNoteProtection(ProtectLowest);
    allocator_.setStealingPriority(StealQuietest);
    allocator_.setRetrigger(false);
    group->setPolyphonicVoice(true, getUID());
    group->setContained(true, getUID());
}

PolyphonicVorbel::~PolyphonicVorbel() {
    closeUI();
    VorbelGroup* first = wrappedGroup();
    while (!voices_.empty())
        removeLastVoice(first);
    allocator_.release();
}

// --- parameter links across the move -------------------------------------------------------------

void PolyphonicVorbel::recordGroupLinks(VorbelGroup* group) {
    ParameterPool& pool = ParameterPool::instance();
    ParameterLinkList links;
    pool.getLinksOfSource(group, links);
    for (const ParameterLinkPair& link : links) {
        ParameterSource* from = link.first ? link.first->getOwner() : nullptr;
        ParameterSource* to = link.second ? link.second->getOwner() : nullptr;
        if (from && to)
            recordedLinks_.push_back({from->getUID(), link.first->getId(), to->getUID(), link.second->getId()});
    }
    // Links between the group's modules are the voice's own: they are made
    // again before the copies are made, so that every copy has them too.
    const auto inside = [group](const Parameter* p) {
        const ParameterSource* owner = p ? p->getOwner() : nullptr;
        return owner && owner != group && group->containsChild(owner->getUID(), true);
    };
    ParameterLinkList kept;
    for (const ParameterLinkPair& link : pool.getLinks())
        if (inside(link.first) && inside(link.second))
            kept.push_back(link);
    // Those of the group's own parameters are made again on the container.
    recordDroppedLinks(group, false);
    pool.removeGroup(group, true, true);
    for (const auto& [source, target] : kept)
        pool.linkParameters(source, target, nullptr, true);
}

void PolyphonicVorbel::restoreGroupLinks(const std::string& groupUID) {
    // The group's own ids now resolve through the container: its own
    // standard parameters, voice 0's for the rest.
    auto resolve = [&](const std::string& uid, std::int32_t id) -> Parameter* {
        if (uid == groupUID)
            return getParameter(id);
        Vorbel* module = findVorbelByUID(uid);
        return module ? module->getParameter(id) : nullptr;
    };
    for (const RecordedLink& link : recordedLinks_) {
        Parameter* source = resolve(link.sourceUID, link.sourceId);
        Parameter* target = resolve(link.targetUID, link.targetId);
        if (source && target)
            ParameterPool::instance().linkParameters(source, target, nullptr, true);
    }
    recordedLinks_.clear();
}

// --- voices (GUI thread) ---------------------------------------------------------------------------

void PolyphonicVorbel::collectVoiceParameters(VorbelGroup* voice, ParameterList& out) {
    voice->getExportedParameters(out);
    ParameterList flagged;
    voice->getParametersFlagB(flagged);
    for (Parameter* p : flagged)
        if (p && p->getId() >= 0 && std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(p);
}

void PolyphonicVorbel::linkToCopy(VorbelGroup* copy) {
    ParameterList parameters;
    collectVoiceParameters(voices_.front(), parameters);
    for (Parameter* p : parameters) {
        const std::int32_t id = p->getId();
        Parameter* q = neverLinkedToCopies(id) ? nullptr : copy->getParameter(id);
        if (!q || !p->getOwner())
            continue;
        if (p->getType() == TypeString) {
            copy->setParameter(q, p->getStringValue());
        } else {
            double value = 0.0;
            p->getValue(value);
            copy->setParameter(q, value);
        }
        // Straight on voice 0's source, not through the pool: these links
        // are neither listed nor saved.
        p->getOwner()->addLink(id, q);
    }
}

std::size_t PolyphonicVorbel::createVoices(std::size_t count) {
    if (voices_.empty() || count == 0)
        return 0;
    if (!cloner_) {
        TraceLog::error("Polyphonize: no voice cloner, no voices copied");
        return 0;
    }
    VorbelGroup* first = voices_.front();
    first->prepareSave();
    if (!cloner_->capture(*first))
        return 0;
    std::vector<VorbelGroup*> made;
    for (std::size_t i = 1; i <= count; ++i) {
        VorbelGroup* copy = cloner_->makeCopy(getContext(), first->getDSPInfo());
        if (!copy) {
            TraceLog::errorf("Polyphonize: voice %zu of %zu could not be made", i, count);
            break;
        }
        copy->finishLoad();
        copy->bypassSinks();
        copy->setParentGroup(parentGroup);
        voices_.push_back(copy);
        made.push_back(copy);
    }
    for (VorbelGroup* copy : made)
        linkToCopy(copy);
    return made.size();
}

void PolyphonicVorbel::removeLastVoice(VorbelGroup* source) {
    if (voices_.empty())
        return;
    VorbelGroup* last = voices_.back();
    if (source && source != last) {
        // By the copy's parameters, not by voice 0's as they are now: an
        // export taken from voice 0 since the copy was linked keeps its
        // link under that id, which would lead into the freed copy.
        ParameterList parameters;
        last->getParameters(parameters);
        for (Parameter* q : parameters)
            if (q)
                source->removeLink(q->getId(), q);
    }
    voices_.pop_back();
    delete last;
}

void PolyphonicVorbel::setPolyphony(std::uint32_t polyphony) {
    changeVoices(ContainerLimits::checkedPolyphony(polyphony), false);
}

void PolyphonicVorbel::remakeCopies() { changeVoices(static_cast<std::uint32_t>(polyphony_), true); }

void PolyphonicVorbel::changeVoices(std::uint32_t wanted, bool anew) {
    if (!lock_.lock()) {
        TraceLog::error("PolyphonicVorbel::setPolyphony: lock failed, polyphony unchanged");
        return;
    }
    if (!voices_.empty()) {
        const std::size_t kept = anew ? 1 : wanted + 1;
        while (voices_.size() > kept)
            removeLastVoice(voices_.front());
        if (voices_.size() < wanted + 1) {
            const std::size_t asked = wanted + 1 - voices_.size();
            const std::size_t made = createVoices(asked);
            if (made < asked)
                TraceLog::errorf("PolyphonicVorbel: %zu of %zu further voices made", made, asked);
        }
        polyphony_ = voices_.size() - 1;
        voiceCount_ = voices_.size();
        // Voices kept may still hold a note that now has no way to end.
        allocator_.rebuild(voiceCount_, std::max<std::uint32_t>(groupMidiIns_, 1), anew ? 1 : voices_.size());
        makeVoicePlans();
        // No voice runs again before a new note, and a voice removed never.
        outputNotesToEnd_ = true;
    }
    lock_.unlock();
}

VorbelGroup* PolyphonicVorbel::takeOriginalGroup() {
    // Blocks go silent while the voices go.
    const bool locked = lock_.lock();
    VorbelGroup* original = wrappedGroup();
    if (original) {
        voices_.erase(voices_.begin());
        while (!voices_.empty())
            removeLastVoice(original);
        original->setPolyphonicVoice(false, std::string());
        original->setContained(false, std::string());
    }
    polyphony_ = 0;
    voiceCount_ = 0;
    allocator_.release();
    voicePlans_.clear();
    if (locked)
        lock_.unlock();
    return original;
}

void PolyphonicVorbel::buildVoiceTable() { allocator_.build(voiceCount_, std::max<std::uint32_t>(groupMidiIns_, 1)); }

void PolyphonicVorbel::wakeVoice(std::size_t voice) {
    if (voice < voices_.size())
        voices_[voice]->processSinks();
}

void PolyphonicVorbel::sleepVoice(std::size_t voice) {
    if (voice < voices_.size())
        voices_[voice]->bypassSinks();
}

// --- module operations -------------------------------------------------------------------------------

bool PolyphonicVorbel::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    dspInfo = info;
    buildVoiceTable();
    const bool built = createChannels();
    allocateVoiceScratch();
    makeVoicePlans();
    initDSP();
    parameterChanged(ParamAllChanged, nullptr);
    return built;
}

void PolyphonicVorbel::allocateVoiceScratch() {
    std::size_t frames = dspInfo ? static_cast<std::size_t>(std::max(dspInfo->bufferSize, 0)) : 0;
    for (VorbelGroup* voice : voices_)
        if (voice->getDSPInfo())
            frames = std::max(frames, static_cast<std::size_t>(std::max(voice->getDSPInfo()->bufferSize, 0)));
    voiceAudio_.assign(static_cast<std::size_t>(groupAudioOuts_) * frames, Sample(0));
    voiceAudioBlocks_.resize(groupAudioOuts_);
    for (std::uint32_t k = 0; k < groupAudioOuts_; ++k)
        voiceAudioBlocks_[k] = voiceAudio_.data() + k * frames;
    voiceValues_.assign(groupAudioOuts_, Sample(0));
    voiceMIDI_ = std::make_unique<std::vector<MIDIEvent>[]>(std::max<std::uint32_t>(groupMidiOuts_, 1));
    // A voice's output connector hands over as much as a port takes.
    for (std::uint32_t k = 0; k < groupMidiOuts_; ++k)
        voiceMIDI_[k].reserve(MIDINoteRoom::kPortRoom);
    outputRooms_ = std::make_unique<MIDINoteRoom[]>(std::max<std::uint32_t>(groupMidiOuts_, 1));
    voiceOutputs_ = GroupPortBuffers{};
    voiceOutputs_.samples = voiceAudioBlocks_.data();
    voiceOutputs_.midi = voiceMIDI_.get();
#if VORBEL_HAS_DISCRETE
    voiceDiscrete_ = std::make_unique<std::vector<DiscreteEvent>[]>(std::max<std::uint32_t>(groupDiscreteOuts_, 1));
    // As much as a voice's discrete output port takes: an event a sample.
    std::size_t events = VoiceAllocator::kInitialEventRoom;
    if (dspInfo)
        events = std::max(events, static_cast<std::size_t>(std::max(dspInfo->blockSize, 0)));
    for (VorbelGroup* voice : voices_)
        if (voice->getDSPInfo())
            events = std::max(events, static_cast<std::size_t>(std::max(voice->getDSPInfo()->blockSize, 0)));
    for (std::uint32_t k = 0; k < groupDiscreteOuts_; ++k)
        voiceDiscrete_[k].reserve(events);
    voiceOutputs_.discrete = voiceDiscrete_.get();
#endif
}

void PolyphonicVorbel::makeVoicePlans() {
    voicePlans_.clear();
    for (VorbelGroup* voice : voices_) {
        const RenderPlan* first = voicePlans_.empty() ? nullptr : voicePlans_.front().get();
        voicePlans_.push_back(std::make_unique<RenderPlan>(RenderPlan::roomFor(*voice) + 16, first));
    }
}

void PolyphonicVorbel::dspInfoChanged() { allocateVoiceScratch(); }

void PolyphonicVorbel::updateChannelNames() { nameChannelsAfter(wrappedGroup()); }

void PolyphonicVorbel::setParentGroup(VorbelGroup* group) {
    Vorbel::setParentGroup(group);
    for (VorbelGroup* voice : voices_)
        voice->setParentGroup(group);
    // Copies read before the container lay in group could not follow the
    // groups around it that voice 0 follows.
    if (!group || voices_.size() < 2)
        return;
    const std::size_t wanted = followersOfOutside(voices_.front());
    for (std::size_t v = 1; v < voices_.size(); ++v)
        if (followersOfOutside(voices_[v]) < wanted) {
            remakeCopies();
            return;
        }
}

void PolyphonicVorbel::setUID(const std::string& text) {
    Vorbel::setUID(text);
    if (VorbelGroup* first = wrappedGroup()) {
        first->setPolyphonicVoice(true, text);
        first->setContained(true, text);
    }
}

void PolyphonicVorbel::start() {
    for (VorbelGroup* voice : voices_)
        voice->start();
}

void PolyphonicVorbel::stop() {
    clearChannels(1, PortKind::AllKinds);
    for (VorbelGroup* voice : voices_)
        voice->stop();
    // The voices forgot their notes, and so must the table: notes whose
    // note-offs never come would keep their voices busy after the restart.
    if (lock_.lock()) {
        allocator_.endAllVoices();
        lock_.unlock();
    }
}

void PolyphonicVorbel::setOffline() {
    for (VorbelGroup* voice : voices_)
        voice->setOffline();
}

void PolyphonicVorbel::preDSPInfoChanged() {
    for (VorbelGroup* voice : voices_)
        voice->preDSPInfoChanged();
}

bool PolyphonicVorbel::resetDSPInfo(DSPInfo* info) {
    bool all = Vorbel::resetDSPInfo(info);
    for (VorbelGroup* voice : voices_)
        all = voice->resetDSPInfo(info) && all;
    // The voices' blocks may have grown past the scratch made above.
    allocateVoiceScratch();
    return all;
}

bool PolyphonicVorbel::firesOwn(std::int32_t id) const {
    return ownsParameterId(id) || id == VorbelGroup::kSetAsCurrent;
}

void PolyphonicVorbel::getLinks(ParameterLinkList& out) {
    ParameterLinkList all;
    if (VorbelGroup* first = wrappedGroup()) {
        const ParameterSource* firstSource = first;
        auto containers = [&](const Parameter* p) {
            return p && p->getOwner() == firstSource && ownsLinkId(p->getId());
        };
        ParameterLinkList inner;
        static_cast<ParameterSource*>(first)->getLinks(inner);
        for (const ParameterLinkPair& link : inner)
            if (!containers(link.first) && !containers(link.second))
                all.push_back(link);
    }
    getOwnLinks(all);
    for (const ParameterLinkPair& link : all) {
        const ParameterSource* owner = link.second ? link.second->getOwner() : nullptr;
        const bool drivesVoice = std::any_of(voices_.begin(), voices_.end(), [&](VorbelGroup* voice) {
            return owner == static_cast<const ParameterSource*>(voice);
        });
        if (!drivesVoice)
            out.push_back(link);
    }
}

// --- render thread -------------------------------------------------------------------------------------

void PolyphonicVorbel::process() {
    if (!dspInfo)
        return;
    const auto frames = static_cast<std::uint32_t>(std::max(dspInfo->bufferSize, 0));
    if (!lock_.tryLock()) {
        // setPolyphony is changing the voices: one block of silence.
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            std::memset(sampleOut[k], 0, frames * sizeof(Sample));
        return;
    }
    // Without a table (before init, after the group was taken back) the
    // outputs stay as they are.
    if (!allocator_.built()) {
        lock_.unlock();
        return;
    }
    try {
        routeNotes(frames);
        clearChannels(1, PortKind::Sample);
        clearChannels(1, PortKind::MIDI);
        endNotesOfChangedVoices();
#if VORBEL_HAS_DISCRETE
        clearChannels(1, PortKind::Discrete);
#endif
        const std::size_t count = std::min<std::size_t>(voices_.size(), allocator_.voiceCount());
        for (std::size_t v = 0; v < count; ++v)
            if (allocator_.runs(v))
                runVoice(v, frames);
    } catch (...) {
        // The render path reports it; a container left locked would be
        // silent for good, and the stop that follows would wait on it.
        lock_.unlock();
        throw;
    }
    lock_.unlock();
}

void PolyphonicVorbel::routeNotes(std::uint32_t frames) {
    allocator_.beginBlock();
    // Blocks went by unrouted (muted, bypassed): the voices would hold
    // the notes whose note-offs came meanwhile for good.
    if (midiInCount > 0 && midiInRoom && currentTime != nextRoutedTime_)
        allocator_.endNotesNotIn(midiInRoom[0].openKeys(), currentTime);
    nextRoutedTime_ = currentTime + frames;
    if (midiInCount > 0)
        allocator_.routeEvents(midiIn[0], currentTime);
}

void PolyphonicVorbel::endNotesOfChangedVoices() {
    if (!outputNotesToEnd_)
        return;
    outputNotesToEnd_ = false;
    for (std::uint32_t k = 0; k < midiOutCount && k < groupMidiOuts_; ++k)
        outputRooms_[k].endOpenNotes(midiOut[k]);
}

GroupPortBuffers PolyphonicVorbel::voiceFeed(std::size_t v) {
    GroupPortBuffers feed;
    feed.midi = allocator_.events(v);
#if VORBEL_HAS_DISCRETE
    feed.discrete = discreteIn;
#endif
    return feed;
}

void PolyphonicVorbel::appendVoiceEvents() {
    for (std::uint32_t k = 0; k < midiOutCount && k < groupMidiOuts_; ++k)
        outputRooms_[k].append(midiOut[k], voiceMIDI_[k]);
#if VORBEL_HAS_DISCRETE
    for (std::uint32_t k = 0; k < discreteOutCount && k < groupDiscreteOuts_; ++k)
        appendWithinRoom(discreteOut[k], voiceDiscrete_[k]);
#endif
}

void PolyphonicVorbel::runVoice(std::size_t v, std::uint32_t frames) {
    VorbelGroup* voice = voices_[v];
    // Marks the voice as processed for this block, so its input connector
    // takes the feed below as this block's.
    voice->gatherInputs(currentTime, true);
    if (GroupConnector* in = voice->getInputConnector()) {
        GroupPortBuffers feed = voiceFeed(v);
        feed.samples = sampleIn;
        in->feed(feed);
    }
    // A voice without an activity signal is done as soon as it is released.
    Sample activity = 0;
    if (GroupConnector* out = voice->getOutputConnector()) {
        if (v < voicePlans_.size()) {
            RenderPlan& plan = *voicePlans_[v];
            const auto key = reinterpret_cast<std::uintptr_t>(voice);
            if (!plan.current(key)) {
                plan.begin(key);
                plan.addInside(voice, false);
            }
            plan.run(currentTime);
        }
        out->gatherInputs(currentTime, false);
        out->copyInputsTo(voiceOutputs_);
        const DSPInfo* voiceInfo = voice->getDSPInfo();
        const std::uint32_t n =
            voiceInfo ? std::min(frames, static_cast<std::uint32_t>(std::max(voiceInfo->bufferSize, 0))) : 0;
        for (std::uint32_t k = 0; k < sampleOutCount && k < groupAudioOuts_; ++k)
            addBlock(sampleOut[k], voiceAudioBlocks_[k], n);
        appendVoiceEvents();
        if (groupAudioOuts_ > sampleOutCount && n > 0)
            activity = voiceAudioBlocks_[sampleOutCount][n - 1];
        out->clearInputs();
    }
    allocator_.applyActivity(v, activity);
}

// --- sample mode (render thread) ---------------------------------------------------------------------

void PolyphonicVorbel::beginSampleMode() {
    sampleModeLocked_ = lock_.tryLock() ? 1 : 0;
    if (sampleModeLocked_)
        for (VorbelGroup* voice : voices_)
            voice->beginSampleMode();
}

void PolyphonicVorbel::endSampleMode() {
    if (!sampleModeLocked_)
        return;
    for (VorbelGroup* voice : voices_)
        voice->endSampleMode();
    sampleModeLocked_ = 0;
    lock_.unlock();
}

void PolyphonicVorbel::processSample() {
    // Sample mode leaves the inputs to the module: this sample's events are
    // routed once, and the outputs hold this sample's alone.
    if (!sampleModeLocked_) {
        // setPolyphony is changing the voices: silence, as in blocks.
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            sampleOutValues[k] = 0;
        clearChannels(1, PortKind::MIDI);
#if VORBEL_HAS_DISCRETE
        clearChannels(1, PortKind::Discrete);
#endif
        emptyEventInputs(true);
        return;
    }
    if (!allocator_.built()) {
        emptyEventInputs(true);
        return;
    }
    try {
        // The events are this sample's, wherever they lay in the outer block.
        if (midiInCount > 0)
            for (MIDIEvent& event : midiIn[0])
                event.offset = 0;
        routeNotes(1);
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            sampleOutValues[k] = 0;
        clearChannels(1, PortKind::MIDI);
        endNotesOfChangedVoices();
#if VORBEL_HAS_DISCRETE
        clearChannels(1, PortKind::Discrete);
#endif
        const std::size_t count = std::min<std::size_t>(voices_.size(), allocator_.voiceCount());
        for (std::size_t v = 0; v < count; ++v)
            if (allocator_.runs(v))
                runVoiceSample(v);
        emptyEventInputs(true);
    } catch (...) {
        // As in blocks: a container left locked would be silent for good.
        sampleModeLocked_ = 0;
        lock_.unlock();
        throw;
    }
}

void PolyphonicVorbel::runVoiceSample(std::size_t v) {
    VorbelGroup* voice = voices_[v];
    if (GroupConnector* in = voice->getInputConnector()) {
        GroupPortBuffers feed = voiceFeed(v);
        feed.values = sampleInValues;
        in->feedSingle(feed);
    }
    Sample activity = 0;
    if (GroupConnector* out = voice->getOutputConnector()) {
        out->gatherSample(currentTime);
        GroupPortBuffers taken;
        taken.values = voiceValues_.data();
        taken.midi = voiceMIDI_.get();
#if VORBEL_HAS_DISCRETE
        taken.discrete = voiceDiscrete_.get();
#endif
        out->copySingleInputsTo(taken);
        for (std::uint32_t k = 0; k < sampleOutCount && k < groupAudioOuts_; ++k)
            sampleOutValues[k] += voiceValues_[k];
        appendVoiceEvents();
        if (groupAudioOuts_ > sampleOutCount)
            activity = voiceValues_[sampleOutCount];
        out->clearSampleInputs();
    }
    allocator_.applyActivity(v, activity);
}

} // namespace kestro
