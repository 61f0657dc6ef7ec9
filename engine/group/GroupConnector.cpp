/*
 * Carries data across the boundary between a group's ports and the modules inside it. On the input
 * side the group first hands over pointers to its buffers, stamped with its current time, and a
 * later pull copies them to the outputs, as a whole block or sample by sample. On the output side
 * the inputs are gathered, copied out to the group and then cleared, in that order. All copying
 * depends on portsReady_, which the port building and the context reset set, and the fed_ flag and
 * fedTime_ decide whether a feed may still be used.
 */
#include "engine/group/GroupConnector.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/DiscreteRoom.h"
#include "engine/module/MIDINoteRoom.h"

#include <cstring>

namespace kestro {

namespace {

template <class T>
void replaceEvents(std::vector<T>& to, const std::vector<T>& from) {
    // Assignment keeps the capacity: no allocation once a block has had
    // this many events.
    to = from;
}

#if VORBEL_HAS_DISCRETE
// Several cables into one discrete port of the group can bring more events
// than the port's room: it takes them by the rule of every discrete port.
void replaceWithinRoom(std::vector<DiscreteEvent>& to, const std::vector<DiscreteEvent>& from) {
    if (to.capacity() == 0) {  // a port made before any context has no room yet
        to = from;
        return;
    }
    to.clear();
    for (const DiscreteEvent& e : from)
        emitWithinRoom(to, e);
}
#endif

// Adds to the vector without emptying it, so the caller clears it first. Order is kept: with
// events at offsets 0, 5 and 5, offset 5 appends the last two, and they keep their offset of 5.
template <class T>
void appendAt(std::vector<T>& to, const std::vector<T>& from, std::uint32_t offset) {
    for (const T& e : from)
        if (static_cast<std::uint32_t>(e.offset) == offset)
            to.push_back(e);
}

// A null on either side means there is nothing to copy. Identical pointers are left out because
// memcpy must not be given overlapping memory, and the data is in place already.
void copyBlock(Sample* to, const Sample* from, std::size_t frames) {
    if (to && from && to != from)
        std::memcpy(to, from, frames * sizeof(Sample));
}

// Here frames counts spectral planes, not samples. Each plane is tested on its own, so one missing
// plane does not keep the others from being copied.
void copyPlanes(float* const* to, const float* const* from, std::size_t frames, std::size_t bins) {
    if (!to || !from)
        return;
    for (std::size_t j = 0; j < frames; ++j)
        if (to[j] && from[j] && to[j] != from[j])
            std::memcpy(to[j], from[j], bins * sizeof(float));
}

} // namespace

GroupConnector::GroupConnector(std::uint8_t side, VorbelGroup* group) : side_(side), group_(group) {
    setTypeId("com.kestro.GroupConnector");
    NamedObject::setName("GroupConnector");
    guiState = 2;
    // A render plan processes an input connector only after its group fed
    // it, and the feed is copied over every sample of the outputs.
    writesOutputsAfresh = side == InputSide ? 1 : 0;
}

GroupConnector::~GroupConnector() = default;

bool GroupConnector::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    dspInfo = info;
    return true;
}

bool GroupConnector::resetDSPInfo(DSPInfo* info) {
    // The feeds point into the group's buffers of the old context.
    fed_ = 0;
    // While this is false, the copying, gathering and clearing methods return at once, so a failed
    // rebuild leaves no path into missing buffers.
    portsReady_ = Vorbel::resetDSPInfo(info);
    return portsReady_;
}

bool GroupConnector::mirrorPorts(std::uint32_t sample, std::uint32_t midi, std::uint32_t frequency,
                                 std::uint32_t magnitude, std::uint32_t discrete) {
    freeChannels();
    // Only the counts of the connector's own side are set. With sample 2 and midi 1, an input
    // connector gets two sample outputs and one MIDI output, and its input counts stay as they
    // were.
    const bool inputSide = side_ == InputSide;
    (inputSide ? sampleOutCount : sampleInCount) = sample;
    (inputSide ? midiOutCount : midiInCount) = midi;
    (inputSide ? frequencyOutCount : frequencyInCount) = frequency;
    (inputSide ? magnitudeOutCount : magnitudeInCount) = magnitude;
#if VORBEL_HAS_DISCRETE
    (inputSide ? discreteOutCount : discreteInCount) = discrete;
#else
    (void)discrete;
#endif
    portsReady_ = createChannels();
    return portsReady_;
}

// --- input connector ------------------------------------------------------------------------

void GroupConnector::storeBlockFeed(const GroupPortBuffers& in) {
    // Only pointers are kept, so the group's buffers must stay valid and unchanged until the feed
    // has been copied.
    sampleFeed_ = in.samples;
    midiFeed_ = in.midi;
#if VORBEL_HAS_DISCRETE
    discreteFeed_ = in.discrete;
#endif
    magnitudeFeed_ = in.magnitude;
    frequencyFeed_ = in.frequency;
    // The stamp ties the feed to one block. Without a group it is kNeverProcessed.
    fedTime_ = group_ ? group_->getCurrentTime() : kNeverProcessed;
    fed_ = 1;
    singleValueMode_ = 0;
}

void GroupConnector::feed(const GroupPortBuffers& in) { storeBlockFeed(in); }

// Leaves the block pointers of an earlier feed in place; singleValueMode_ is what makes
// deliverSample read the single values instead of them.
void GroupConnector::feedSingle(const GroupPortBuffers& in) {
    singleValueFeed_ = in.values;
    midiFeed_ = in.midi;
#if VORBEL_HAS_DISCRETE
    discreteFeed_ = in.discrete;
#endif
    fedTime_ = group_ ? group_->getCurrentTime() : kNeverProcessed;
    fed_ = 1;
    singleValueMode_ = 1;
}

// The feed stays marked as present after the copy, so isFedFor still answers true for this time
// until process() or takeFeed() uses it up.
void GroupConnector::feedAndCopy(const GroupPortBuffers& in) {
    storeBlockFeed(in);
    copyFeeds();
}

void GroupConnector::process() {
    if (side_ != InputSide)
        return;
    // Pulled before the group processed this block (by a module inside that
    // runs on its own, such as a sink at the end of the block): the group
    // gathers and processes now, which feeds this connector.
    if (!fedForCurrentTime() && group_)
        group_->processFromInputConnector(currentTime);
    // Without a feed for this block (the group is inactive) the outputs
    // keep their previous content.
    if (fedForCurrentTime())
        copyFeeds();
    // A feed is used once: the next process() needs a new one, even when this call found only an
    // outdated feed and copied nothing.
    fed_ = 0;
}

// Does not compare times itself; the plan is expected to have asked isFedFor first.
void GroupConnector::takeFeed(std::uint32_t passedOutputs) {
    copyFeeds(passedOutputs);
    fed_ = 0;
}

// Bit k of passedOutputs leaves out sample output k: a mask of 5, binary 101, skips outputs 0 and
// 2 and copies output 1. Events and spectral planes are copied whatever the mask says. A null feed
// pointer leaves the outputs of that kind as they are.
void GroupConnector::copyFeeds(std::uint32_t passedOutputs) {
    if (!portsReady_ || !dspInfo)
        return;
    // Two different lengths: bufferSize is the number of samples in a block, framesPerBuffer the
    // number of spectral planes that belong to it.
    const std::size_t frames = static_cast<std::size_t>(dspInfo->bufferSize);
    const std::size_t planes = static_cast<std::size_t>(dspInfo->framesPerBuffer);
    if (midiFeed_)
        for (std::uint32_t k = 0; k < midiOutCount; ++k)
            replaceEvents(midiOut[k], midiFeed_[k]);
#if VORBEL_HAS_DISCRETE
    if (discreteFeed_)
        for (std::uint32_t k = 0; k < discreteOutCount; ++k)
            replaceWithinRoom(discreteOut[k], discreteFeed_[k]);
#endif
    if (sampleFeed_)
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            if (k >= 32 || !(passedOutputs >> k & 1u))
                copyBlock(sampleOut[k], sampleFeed_[k], frames);
    if (magnitudeFeed_)
        for (std::uint32_t k = 0; k < magnitudeOutCount; ++k)
            copyPlanes(magnitudeOut[k], magnitudeFeed_[k], planes, dspInfo->numBins);
    if (frequencyFeed_)
        for (std::uint32_t k = 0; k < frequencyOutCount; ++k)
            copyPlanes(frequencyOut[k], frequencyFeed_[k], planes, dspInfo->numBins);
}

void GroupConnector::beginSampleMode() { sampleIndex_ = 0; }
void GroupConnector::endSampleMode() { sampleIndex_ = 0; }

// Leaves fed_ set, since one block feed has to serve a call for every sample of the block.
void GroupConnector::processSample() {
    if (side_ != InputSide || !fed_ || !portsReady_)
        return;
    deliverSample();
}

// A single-value feed is handed on whole at each call and does not move sampleIndex_. A block feed
// gives the sample and the events at sampleIndex_ and then steps on.
void GroupConnector::deliverSample() {
    if (singleValueMode_) {
        if (midiFeed_)
            for (std::uint32_t k = 0; k < midiOutCount; ++k)
                replaceEvents(midiOut[k], midiFeed_[k]);
#if VORBEL_HAS_DISCRETE
        if (discreteFeed_)
            for (std::uint32_t k = 0; k < discreteOutCount; ++k)
                replaceWithinRoom(discreteOut[k], discreteFeed_[k]);
#endif
        if (singleValueFeed_)
            for (std::uint32_t k = 0; k < sampleOutCount; ++k)
                sampleOutValues[k] = singleValueFeed_[k];
        return;
    }
    // A block read sample by sample: past its end there is nothing to give.
    const bool inBlock = dspInfo && sampleIndex_ < static_cast<std::uint32_t>(dspInfo->bufferSize);
    // Cleared even when nothing follows, so that events of the previous sample are not seen twice.
    // At index 5 just the events with offset 5 are passed on.
    for (std::uint32_t k = 0; k < midiOutCount; ++k) {
        midiOut[k].clear();
        if (midiFeed_ && inBlock)
            appendAt(midiOut[k], midiFeed_[k], sampleIndex_);
    }
#if VORBEL_HAS_DISCRETE
    for (std::uint32_t k = 0; k < discreteOutCount; ++k) {
        discreteOut[k].clear();
        if (discreteFeed_ && inBlock)
            appendAt(discreteOut[k], discreteFeed_[k], sampleIndex_);
    }
#endif
    // Past the end of the block, or without a sample feed, the value is 0 instead of the last
    // sample held.
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        sampleOutValues[k] = sampleFeed_ && inBlock ? sampleFeed_[k][sampleIndex_] : Sample(0);
    // Counts on past the end of the block too; beginSampleMode and endSampleMode are what set it
    // back to 0.
    ++sampleIndex_;
}

// --- output connector ---------------------------------------------------------------------------

void GroupConnector::gatherSample(std::uint64_t time) {
    if (!active || !portsReady_ || time == lastProcessedTime || busy)
        return;
    currentTime = time;
    busy = 1;
    RenderPlan::requestMade(planDomain());
    try {
        gatherSampleConnections(time);
    } catch (...) {
        // The render path reports it; a connector left busy would never
        // gather again.
        busy = 0;
        throw;
    }
    // Set only after the gathering succeeded: when a source throws, the same time can be asked for
    // again.
    lastProcessedTime = time;
    busy = 0;
    for (std::uint32_t k = 0; k < midiOutCount; ++k)
        midiOut[k].clear();
#if VORBEL_HAS_DISCRETE
    for (std::uint32_t k = 0; k < discreteOutCount; ++k)
        discreteOut[k].clear();
#endif
}

void GroupConnector::gatherSampleConnections(std::uint64_t time) {
    endRemovedCableNotes();
    for (const InputConnection& c : connections) {
        const std::uint32_t k = c.input->indexInKind;
        // One call can bring a value, MIDI events and discrete events. The caller chooses where
        // the value goes; events arrive in the scratch vectors, and the event cases below empty
        // both so that nothing leaks into the next cable.
        auto pull = [&](Sample& into) {
#if VORBEL_HAS_DISCRETE
            c.source->pullSample(c.sourceOutput, time, into, scratchMIDI, scratchDiscrete);
#else
            c.source->pullSample(c.sourceOutput, time, into, scratchMIDI);
#endif
        };
        Sample scratch = 0;
        switch (c.input->kind) {
#if VORBEL_HAS_DISCRETE
        case PortKind::Discrete:
            // For an event port the pulled value is dropped. Events of several cables are appended
            // one cable after the other, not sorted by offset.
            pull(scratch);
            discreteIn[k].insert(discreteIn[k].end(), scratchDiscrete.begin(), scratchDiscrete.end());
            scratchDiscrete.clear();
            scratchMIDI.clear();
            break;
#endif
        case PortKind::MIDI:
            pull(scratch);
            // Goes through the note room instead of a plain insert, because the room also keeps
            // the open keys that forgetNotesEndedPast compares later.
            midiInRoom[k].append(midiIn[k], scratchMIDI);
            scratchMIDI.clear();
#if VORBEL_HAS_DISCRETE
            scratchDiscrete.clear();
#endif
            break;
        case PortKind::Sample:
            // A single cable writes straight into the value. With two or more, each adds to it:
            // 0.25 and 0.5 give 0.75, provided clearSampleInputs set the sum to 0 after the
            // previous sample.
            if (c.input->connectionCount < 2) {
                pull(sampleInValues[k]);
            } else {
                pull(scratch);
                sampleInValues[k] += scratch;
            }
            break;
        default:
            break;
        }
    }
}

// A null member of out skips that kind. Each array given must have at least as many ports as this
// connector has inputs of the kind, which mirrored ports guarantee. The inputs keep their content
// until clearInputs.
void GroupConnector::copyInputsTo(const GroupPortBuffers& out) {
    if (!portsReady_ || !dspInfo)
        return;
    const std::size_t frames = static_cast<std::size_t>(dspInfo->bufferSize);
    const std::size_t planes = static_cast<std::size_t>(dspInfo->framesPerBuffer);
    if (out.samples)
        for (std::uint32_t k = 0; k < sampleInCount; ++k)
            copyBlock(out.samples[k], sampleIn[k], frames);
    if (out.midi)
        for (std::uint32_t k = 0; k < midiInCount; ++k)
            replaceEvents(out.midi[k], midiIn[k]);
#if VORBEL_HAS_DISCRETE
    if (out.discrete)
        for (std::uint32_t k = 0; k < discreteInCount; ++k)
            replaceWithinRoom(out.discrete[k], discreteIn[k]);
#endif
    if (out.magnitude)
        for (std::uint32_t k = 0; k < magnitudeInCount; ++k)
            copyPlanes(out.magnitude[k], magnitudeIn[k], planes, dspInfo->numBins);
    if (out.frequency)
        for (std::uint32_t k = 0; k < frequencyInCount; ++k)
            copyPlanes(out.frequency[k], frequencyIn[k], planes, dspInfo->numBins);
}

// Needs no dspInfo, because one value per port is copied and no block length is involved.
void GroupConnector::copySingleInputsTo(const GroupPortBuffers& out) {
    if (!portsReady_)
        return;
    if (out.values)
        for (std::uint32_t k = 0; k < sampleInCount; ++k)
            out.values[k] = sampleInValues[k];
    if (out.midi)
        for (std::uint32_t k = 0; k < midiInCount; ++k)
            replaceEvents(out.midi[k], midiIn[k]);
#if VORBEL_HAS_DISCRETE
    if (out.discrete)
        for (std::uint32_t k = 0; k < discreteInCount; ++k)
            replaceWithinRoom(out.discrete[k], discreteIn[k]);
#endif
}

void GroupConnector::clearInputs() {
    if (!portsReady_)
        return;
    // Only ports with more than one cable mix; clearing the flag lets the next block start a new
    // sum instead of adding to this one.
    for (ChannelInfo& port : inputs)
        if (port.connectionCount > 1)
            port.mixFlag = 0;
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        midiIn[k].clear();
#if VORBEL_HAS_DISCRETE
    for (std::uint32_t k = 0; k < discreteInCount; ++k)
        discreteIn[k].clear();
#endif
}

void GroupConnector::forgetNotesEndedPast(std::uint32_t k, const MIDINoteRoom& groupOutput) {
    if (!midiInRoom || k >= midiInCount)
        return;
    // Keys open at this input but no longer at the group's output. If the input holds 60 and 64
    // and the output only 64, gone contains just 60, and 64 stays open here and in the sources.
    const MIDINoteRoom::Keys gone = midiInRoom[k].openKeys() & ~groupOutput.openKeys();
    if (gone.none())
        return;
    midiInRoom[k].forget(gone);
    // Several cables may end at this input and the room does not tell which one brought the note,
    // so every source on it is told.
    for (const InputConnection& c : connections) {
        if (c.input->kind != PortKind::MIDI || c.input->indexInKind != k || !c.source)
            continue;
        c.source->forgetOutputNotes(c.sourceOutput->indexInKind, gone);
        // A nested group did not run either: its own inside sent them.
        if (auto* nested = dynamic_cast<VorbelGroup*>(c.source))
            nested->forgetNotesEndedPastOutputs();
    }
}

void GroupConnector::clearSampleInputs() {
    if (!portsReady_)
        return;
    // Only sums must restart from 0; the value of a single cable is overwritten by the next pull.
    for (const ChannelInfo& port : inputs)
        if (port.kind == PortKind::Sample && port.connectionCount > 1)
            sampleInValues[port.indexInKind] = 0;
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        midiIn[k].clear();
#if VORBEL_HAS_DISCRETE
    for (std::uint32_t k = 0; k < discreteInCount; ++k)
        discreteIn[k].clear();
#endif
}

} // namespace kestro
