// A group's processing and its port rebuilds.
//
// Asked for an output, a group gathers its inputs like any module and then,
// in process(), hands its input buffers to the input connector (pointers
// only) and gathers the inputs of its output connector, which pulls the
// modules inside that feed it and, through them, the input connector. The
// gathered inputs are copied to the group's outputs and the connector's
// inputs reset for the next block.

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/GraphLockOwner.h"
#include "engine/module/MIDINoteRoom.h"
#include "platform/log/TraceLog.h"

#include <chrono>
#include <thread>

namespace kestro {

namespace {

// Clears the processing flag however the work ends: an exception thrown
// inside passes on to the render path, and a flag left set would keep
// setChannels waiting for ever.
class ProcessingScope {
public:
    explicit ProcessingScope(std::atomic<std::uint8_t>& flag) : flag_(flag) {
        flag_.store(1, std::memory_order_release);
    }
    ~ProcessingScope() { flag_.store(0, std::memory_order_release); }
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;

private:
    std::atomic<std::uint8_t>& flag_;
};

bool carriesCables(Vorbel* module) {
    if (!module)
        return false;
    for (const int direction : {DirectionInput, DirectionOutput})
        for (const ChannelInfo& port : module->getChannels(direction))
            if (port.connectionCount > 0)
                return true;
    return !module->getConnections().empty();
}

} // namespace

GroupPortBuffers VorbelGroup::inputBuffers() {
    GroupPortBuffers buffers;
    buffers.samples = sampleIn;
    buffers.values = sampleInValues;
    buffers.midi = midiIn;
#if VORBEL_HAS_DISCRETE
    buffers.discrete = discreteIn;
#endif
    buffers.magnitude = magnitudeIn;
    buffers.frequency = frequencyIn;
    return buffers;
}

GroupPortBuffers VorbelGroup::outputBuffers() {
    GroupPortBuffers buffers;
    buffers.samples = sampleOut;
    buffers.values = sampleOutValues;
    buffers.midi = midiOut;
#if VORBEL_HAS_DISCRETE
    buffers.discrete = discreteOut;
#endif
    buffers.magnitude = magnitudeOut;
    buffers.frequency = frequencyOut;
    return buffers;
}

// --- render thread -----------------------------------------------------------------------------

void VorbelGroup::process() {
    ProcessingScope scope(processing);
    // An inactive group leaves its outputs as they were.
    if (!active)
        return;
    // Back from a mute or bypass: the notes it ended downstream would
    // otherwise still count as sounding inside, where a module that keeps
    // its own notes waits for them to end, or ends them a second time.
    if (settledMode != ModeProcess) [[unlikely]]
        forgetNotesEndedPastOutputs();
    if (inputConnector)
        inputConnector->feed(inputBuffers());
    if (outputConnector) {
        outputConnector->gatherInputs(currentTime, false);
        outputConnector->copyInputsTo(outputBuffers());
        outputConnector->clearInputs();
    }
}

void VorbelGroup::processSample() {
    ProcessingScope scope(processing);
    if (!active)
        return;
    if (inputConnector)
        inputConnector->feedSingle(inputBuffers());
    if (outputConnector) {
        outputConnector->gatherSample(currentTime);
        outputConnector->copySingleInputsTo(outputBuffers());
        outputConnector->clearSampleInputs();
    }
}

void VorbelGroup::forgetNotesEndedPastOutputs() {
    if (!outputConnector || !midiOutRoom)
        return;
    for (std::uint32_t k = 0; k < midiOutCount; ++k)
        outputConnector->forgetNotesEndedPast(k, midiOutRoom[k]);
}

void VorbelGroup::feedInputConnector() {
    if (inputConnector)
        inputConnector->feed(inputBuffers());
}

void VorbelGroup::beginPlannedProcess() {
    processing.store(1, std::memory_order_release);
    feedInputConnector();
}

void VorbelGroup::finishPlannedProcess(bool gather) {
    if (outputConnector) {
        if (gather)
            outputConnector->gatherInputs(currentTime, false);
        outputConnector->copyInputsTo(outputBuffers());
        outputConnector->clearInputs();
    }
    processing.store(0, std::memory_order_release);
}

void VorbelGroup::processFromInputConnector(std::uint64_t time) {
    // The group's block ran already and its mode left the inside out (a
    // sink inside gathering at the block's end): the sink reads this block's
    // input, and the outputs keep what the mode made of them, which a
    // consumer may already have read.
    if (getLastProcessedTime() == time) {
        if (active && inputConnector)
            inputConnector->feedAndCopy(inputBuffers());
        return;
    }
    const std::uint64_t before = lastProcessedTime;
    gatherInputs(time, true);
    // Not gathered (inactive, without buffers, or busy gathering already):
    // the connector keeps its previous outputs.
    if (lastProcessedTime != time)
        return;
    // The modules inside that pull the connector while it is busy receive
    // its current outputs, so they must hold this block's input first.
    if (active && inputConnector)
        inputConnector->feedAndCopy(inputBuffers());
    if (outputs.empty()) {
        process();
        return;
    }
    // Only the input is taken now: the module that pulled the connector is
    // still busy with the sink's pull, so the output connector would gather
    // its previous block, and the group's mode would not be applied. The
    // group's own request later in the block gathers its input again, from
    // sources already processed, and runs as usual.
    lastProcessedTime = before;
}

// --- port rebuilds (GUI thread) ----------------------------------------------------------------

#if VORBEL_HAS_DISCRETE
bool VorbelGroup::setChannels(std::uint32_t sampleIn, std::uint32_t sampleOut, std::uint32_t midiIn,
                              std::uint32_t midiOut, std::uint32_t discreteIn, std::uint32_t discreteOut,
                              std::uint32_t frequencyIn, std::uint32_t frequencyOut, std::uint32_t magnitudeIn,
                              std::uint32_t magnitudeOut) {
    return changePorts({.sampleIn = sampleIn, .sampleOut = sampleOut, .midiIn = midiIn, .midiOut = midiOut,
                        .magnitudeIn = magnitudeIn, .magnitudeOut = magnitudeOut, .frequencyIn = frequencyIn,
                        .frequencyOut = frequencyOut, .discreteIn = discreteIn, .discreteOut = discreteOut});
}
#else
bool VorbelGroup::setChannels(std::uint32_t sampleIn, std::uint32_t sampleOut, std::uint32_t midiIn,
                              std::uint32_t midiOut, std::uint32_t frequencyIn, std::uint32_t frequencyOut,
                              std::uint32_t magnitudeIn, std::uint32_t magnitudeOut) {
    return changePorts({.sampleIn = sampleIn, .sampleOut = sampleOut, .midiIn = midiIn, .midiOut = midiOut,
                        .magnitudeIn = magnitudeIn, .magnitudeOut = magnitudeOut, .frequencyIn = frequencyIn,
                        .frequencyOut = frequencyOut});
}
#endif

bool VorbelGroup::changePorts(const PortCounts& counts) {
    // The cables' records point into the port lists and connectors that the
    // rebuild replaces; callers remove them first and make them again.
    if (cablesOnPorts()) {
        TraceLog::errorf("VorbelGroup::setChannels refused for %s: cables still end at its ports",
                         getName().c_str());
        return false;
    }
    // Polling the flags alone leaves a gap in which a block could start on
    // the buffers being freed: with an instance the rebuild happens under
    // the graph lock, which waits for a running block and makes the render
    // path skip until the rebuild is done.
    GraphLockOwner* owner = graphLockOwner();
    // The graph lock waits for a running block itself, so only a group
    // without one sleeps on its flags.
    if (!owner)
        waitWhileProcessed();
    notify(VorbelGroupEvent::PortsChanging, this);
    if (owner && !owner->GraphLock()) {
        TraceLog::error("VorbelGroup::setChannels graph lock failed");
        notify(VorbelGroupEvent::PortsChanged, this);
        return false;
    }
    rebuildPortsLocked(counts);
    if (owner)
        owner->GraphUnlock();
    notify(VorbelGroupEvent::PortsChanged, this);
    return true;
}

bool VorbelGroup::cablesOnPorts() {
    return carriesCables(this) || carriesCables(inputConnector.get()) || carriesCables(outputConnector.get());
}

void VorbelGroup::waitWhileProcessed() const {
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (isBusy() || isProcessing());
}

void VorbelGroup::rebuildPortsLocked(const PortCounts& counts) {
    freeChannels();
    applyPortCounts(counts);
    if (!createChannels())
        TraceLog::error("VorbelGroup::setChannels createChannels failure");

    inputConnector.reset();
    outputConnector.reset();
    std::uint32_t discreteIn = 0;
    std::uint32_t discreteOut = 0;
#if VORBEL_HAS_DISCRETE
    discreteIn = discreteInCount;
    discreteOut = discreteOutCount;
#endif
    if (sampleInCount + midiInCount + frequencyInCount + magnitudeInCount + discreteIn > 0) {
        inputConnector = std::make_unique<GroupConnector>(GroupConnector::InputSide, this);
        inputConnector->init(getContext(), dspInfo);
        inputConnector->mirrorPorts(sampleInCount, midiInCount, frequencyInCount, magnitudeInCount, discreteIn);
    }
    if (sampleOutCount + midiOutCount + frequencyOutCount + magnitudeOutCount + discreteOut > 0) {
        outputConnector = std::make_unique<GroupConnector>(GroupConnector::OutputSide, this);
        outputConnector->init(getContext(), dspInfo);
        outputConnector->mirrorPorts(sampleOutCount, midiOutCount, frequencyOutCount, magnitudeOutCount,
                                     discreteOut);
    }
}

bool VorbelGroup::resetDSPInfo(DSPInfo* info) {
    for (const ChannelInfo& port : inputs)
        savedInputNames[port.channelId] = port.name;
    for (const ChannelInfo& port : outputs)
        savedOutputNames[port.channelId] = port.name;
    // createChannels, inside, puts the saved names back.
    const bool own = Vorbel::resetDSPInfo(info);
    bool inside = true;
    for (const auto& entry : children)
        if (!(inside = entry.second->resetDSPInfo(info)))
            break;
    if (inside && inputConnector)
        inside = inputConnector->resetDSPInfo(info);
    if (inside && outputConnector)
        inside = outputConnector->resetDSPInfo(info);
    return own && inside;
}

} // namespace kestro
