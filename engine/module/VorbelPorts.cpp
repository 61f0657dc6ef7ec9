// Ports and their buffers. Every buffer a block needs is made here, when the
// ports are built, so the pull never allocates: the sample blocks of one
// direction lie in one allocation, each spectral kind's planes in another,
// event vectors start with room for 32 events, and unconnected inputs read
// the DSP context's shared silence instead of owning zeros.

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/module/RenderPlan.h"
#include "engine/module/UnheardNotes.h"
#include "engine/module/Vorbel.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kestro {

namespace {

constexpr std::size_t kReservedEvents = 32;

template <class T>
T* newArray(std::size_t count) {
    return count ? new (std::nothrow) T[count]() : nullptr;
}

template <class T>
void deleteArray(T*& array) {
    delete[] array;
    array = nullptr;
}

// The block pointers the render walk sets on every block lie near the
// modules, not between each module's other storage.
Sample** newPointerArray(std::size_t count) {
    return static_cast<Sample**>(ModuleArena::allocateArray(count * sizeof(Sample*)));
}

void deletePointerArray(Sample**& array) {
    ModuleArena::releaseArray(array);
    array = nullptr;
}

// Zeroed sample or float storage; calloc also refuses sizes that overflow.
template <class T>
T* zeroedBlock(std::size_t count) {
    return count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr;
}

template <class T>
void freeBlock(T*& block) {
    std::free(block);
    block = nullptr;
}

template <class T>
void reserveEach(std::vector<T>* vectors, std::uint32_t count, std::size_t events = kReservedEvents) {
    for (std::uint32_t i = 0; i < count; ++i)
        vectors[i].reserve(events);
}

// A MIDI port may carry a whole burst of host MIDI in one block (the
// plug-in's host ring holds 1023 records; the re-blocking adapter can join
// two calls' worth). Inputs merge their cables within this room.
constexpr std::size_t kMIDIEventBound = MIDINoteRoom::kPortRoom;

#if VORBEL_HAS_DISCRETE
// A discrete port may carry an event on every sample of the block.
std::size_t discreteEventBound(const DSPInfo* info) {
    return std::max(kReservedEvents, static_cast<std::size_t>(std::max(info->blockSize, 0)));
}
#endif

std::size_t frameCount(const DSPInfo* info) { return static_cast<std::size_t>(std::max(info->framesPerBuffer, 0)); }

// One direction of one spectral kind: planes in one allocation, the own
// plane pointers by port and frame, and for inputs the effective pointers.
struct SpectralSet {
    float*& storage;
    float**& planeArray;
    float***& ownPlanes;
    float**& pointerArray;    // inputs only
    float***& effective;      // inputs only
};

bool buildSpectral(SpectralSet set, std::uint32_t count, const DSPInfo* info, bool isInput) {
    if (!count)
        return true;
    const std::size_t frames = frameCount(info);
    const std::size_t bins = info->numBins;
    set.storage = zeroedBlock<float>(count * frames * bins);
    set.planeArray = newArray<float*>(count * frames);
    set.ownPlanes = newArray<float**>(count);
    if (isInput) {
        set.pointerArray = newArray<float*>(count * frames);
        set.effective = newArray<float**>(count);
    }
    if ((!set.storage && frames * bins != 0) || !set.planeArray || !set.ownPlanes ||
        (isInput && (!set.pointerArray || !set.effective)))
        return false;
    for (std::size_t k = 0; k < count; ++k) {
        set.ownPlanes[k] = set.planeArray + k * frames;
        for (std::size_t j = 0; j < frames; ++j)
            set.ownPlanes[k][j] = set.storage + (k * frames + j) * bins;
        if (isInput) {
            set.effective[k] = set.pointerArray + k * frames;
            std::fill(set.effective[k], set.effective[k] + frames, info->silentSpectrum);
        }
    }
    return true;
}

} // namespace

// --- building ------------------------------------------------------------------------------

void Vorbel::appendRecords(std::vector<ChannelInfo>& list, PortKind kind, std::uint32_t count, const char* prefix) {
    for (std::uint32_t n = 0; n < count; ++n) {
        ChannelInfo record;
        record.channelId = static_cast<std::uint32_t>(list.size());
        record.kind = kind;
        record.indexInKind = n;
        char name[64];
        std::snprintf(name, sizeof(name), "%s%d", prefix, static_cast<int>(n + 1));
        record.name = name;
        list.push_back(std::move(record));
    }
}

bool Vorbel::createChannels() {
    // clear keeps the storage, so unchanged counts put every record back at
    // its old address and existing cables stay valid.
    inputs.clear();
    outputs.clear();
    samplePairCount = std::min(sampleInCount, sampleOutCount);
    midiPairCount = std::min(midiInCount, midiOutCount);
    magnitudePairCount = std::min(magnitudeInCount, magnitudeOutCount);
    frequencyPairCount = std::min(frequencyInCount, frequencyOutCount);
#if VORBEL_HAS_DISCRETE
    discretePairCount = std::min(discreteInCount, discreteOutCount);
#endif

    appendRecords(inputs, PortKind::Sample, sampleInCount, "Sample Input Channel ");
    appendRecords(inputs, PortKind::MIDI, midiInCount, "MIDI Input Port ");
    appendRecords(inputs, PortKind::Frequency, frequencyInCount, "Frequency Input Channel ");
    appendRecords(inputs, PortKind::Magnitude, magnitudeInCount, "Magnitude Input Channel ");
#if VORBEL_HAS_DISCRETE
    appendRecords(inputs, PortKind::Discrete, discreteInCount, "Discrete Input Port ");
#endif
    appendRecords(outputs, PortKind::Sample, sampleOutCount, "Sample Output Channel ");
    appendRecords(outputs, PortKind::MIDI, midiOutCount, "MIDI Output Port ");
    appendRecords(outputs, PortKind::Frequency, frequencyOutCount, "Frequency Output Channel ");
    appendRecords(outputs, PortKind::Magnitude, magnitudeOutCount, "Magnitude Output Port ");
#if VORBEL_HAS_DISCRETE
    appendRecords(outputs, PortKind::Discrete, discreteOutCount, "Discrete Output Port ");
#endif

    bool built = false;
    if (!dspInfo) {
        TraceLog::error("createChannels without a DSP context");
    } else {
        const double rate = dspInfo->sampleRate > 0 ? dspInfo->sampleRate : 1.0;
        blockSeconds_ = dspInfo->blockSize / rate;
        meterDecay_ = std::pow(0.5, 10.0 * blockSeconds_);
        // Both sides are attempted so that every failing block is logged.
        const bool inputsBuilt = allocateInputBuffers();
        const bool outputsBuilt = allocateOutputBuffers();
        const std::size_t frames = frameCount(dspInfo);
        scratchMagnitude = newArray<float*>(frames);
        scratchFrequency = newArray<float*>(frames);
        built = inputsBuilt && outputsBuilt && (!frames || (scratchMagnitude && scratchFrequency));
    }
    // Processing would read the absent blocks: such a module keeps its port
    // records (its cables stay valid) but holds no buffers and is skipped.
    if (!built)
        releaseBuffers();
    buffersReady = built ? 1 : 0;
    RenderPlan::graphChanged();
    updateChannelNames();
    return built;
}

bool Vorbel::allocateInputBuffers() {
    bool ok = true;
    const std::size_t block = static_cast<std::size_t>(std::max(dspInfo->blockSize, 0));
    if (sampleInCount) {
        sampleInStorage = zeroedBlock<Sample>(sampleInCount * block);
        sampleInBuffers = newPointerArray(sampleInCount);
        sampleIn = newPointerArray(sampleInCount);
        sampleInValues = newArray<Sample>(sampleInCount);
        sampleInMeters = newArray<PortMeter>(sampleInCount);
        if ((!sampleInStorage && block) || !sampleInBuffers || !sampleIn || !sampleInValues || !sampleInMeters) {
            TraceLog::error("BAD _sampleIn ALLOC!");
            ok = false;
        } else {
            for (std::uint32_t k = 0; k < sampleInCount; ++k) {
                sampleInBuffers[k] = sampleInStorage + k * block;
                sampleIn[k] = dspInfo->silentBuffer;
            }
        }
    }
    if (midiInCount) {
        midiInActivity = newArray<ValueMailbox>(midiInCount);
        midiIn = newArray<std::vector<MIDIEvent>>(midiInCount);
        midiInRoom = newArray<MIDINoteRoom>(midiInCount);
        midiInEnds = newArray<MIDINoteRoom>(midiInCount);
        midiInUnheard = newArray<UnheardNotes>(midiInCount);
        cableEndsDue = 0;
        unheardDue = 0;
        unheardBeforeKept = 0;
        if (!midiInActivity || !midiIn || !midiInRoom || !midiInEnds || !midiInUnheard)
            ok = false;
        else
            reserveEach(midiIn, midiInCount, kMIDIEventBound);
        scratchMIDI.reserve(kMIDIEventBound);
    }
    if (!buildSpectral({frequencyInStorage, frequencyInPlaneArray_, frequencyInPlanes, frequencyInPointerArray_,
                        frequencyIn},
                       frequencyInCount, dspInfo, true)) {
        TraceLog::error("BAD _frequencyIn ALLOC!");
        ok = false;
    }
    if (!buildSpectral({magnitudeInStorage, magnitudeInPlaneArray_, magnitudeInPlanes, magnitudeInPointerArray_,
                        magnitudeIn},
                       magnitudeInCount, dspInfo, true)) {
        TraceLog::error("BAD _magnitudeIn ALLOC!");
        ok = false;
    }
#if VORBEL_HAS_DISCRETE
    if (discreteInCount) {
        discreteIn = newArray<std::vector<DiscreteEvent>>(discreteInCount);
        latestDiscreteIn = newArray<DiscreteEvent>(discreteInCount);
        if (!discreteIn || !latestDiscreteIn) {
            ok = false;
        } else {
            reserveEach(discreteIn, discreteInCount, discreteEventBound(dspInfo));
            for (std::uint32_t k = 0; k < discreteInCount; ++k)
                latestDiscreteIn[k].kind = DiscreteEvent::kNoValue;
        }
        // Merging takes every input's events of the block at once; several
        // cables into one input make several steps at one offset too.
        const std::size_t merged = discreteInCount * discreteEventBound(dspInfo);
        discreteSteps.reserve(merged);
        scratchDiscrete.reserve(merged);
        mergedDiscrete.reserve(merged);
    }
#endif
    return ok;
}

bool Vorbel::allocateOutputBuffers() {
    bool ok = true;
    const std::size_t block = static_cast<std::size_t>(std::max(dspInfo->blockSize, 0));
    if (sampleOutCount) {
        sampleOutStorage = zeroedBlock<Sample>(sampleOutCount * block);
        sampleOut = newPointerArray(sampleOutCount);
        sampleOutValues = newArray<Sample>(sampleOutCount);
        sampleOutMeters = newArray<PortMeter>(sampleOutCount);
        if ((!sampleOutStorage && block) || !sampleOut || !sampleOutValues || !sampleOutMeters) {
            TraceLog::error("BAD _sampleOut ALLOC!");
            ok = false;
        } else {
            for (std::uint32_t k = 0; k < sampleOutCount; ++k)
                sampleOut[k] = sampleOutStorage + k * block;
        }
    }
    if (midiOutCount) {
        midiOutActivity = newArray<ValueMailbox>(midiOutCount);
        midiOut = newArray<std::vector<MIDIEvent>>(midiOutCount);
        midiOutRoom = newArray<MIDINoteRoom>(midiOutCount);
        midiOutPassed = newArray<MIDINoteRoom::Keys>(midiOutCount);
        passedDue = 0;
        if (!midiOutActivity || !midiOut || !midiOutRoom || !midiOutPassed)
            ok = false;
        else
            reserveEach(midiOut, midiOutCount, kMIDIEventBound);
    }
    float** unusedPointers = nullptr;
    float*** unusedEffective = nullptr;
    if (!buildSpectral({frequencyOutStorage, frequencyOutPlaneArray_, frequencyOut, unusedPointers, unusedEffective},
                       frequencyOutCount, dspInfo, false)) {
        TraceLog::error("BAD _frequencyOut ALLOC!");
        ok = false;
    }
    if (!buildSpectral({magnitudeOutStorage, magnitudeOutPlaneArray_, magnitudeOut, unusedPointers, unusedEffective},
                       magnitudeOutCount, dspInfo, false)) {
        TraceLog::error("BAD _magnitudeOut ALLOC!");
        ok = false;
    }
#if VORBEL_HAS_DISCRETE
    if (discreteOutCount) {
        discreteOut = newArray<std::vector<DiscreteEvent>>(discreteOutCount);
        if (!discreteOut)
            ok = false;
        else
            reserveEach(discreteOut, discreteOutCount, discreteEventBound(dspInfo));
    }
#endif
    return ok;
}

void Vorbel::releaseBuffers() {
    freeBlock(sampleInStorage);
    deletePointerArray(sampleInBuffers);
    deletePointerArray(sampleIn);
    deleteArray(sampleInValues);
    deleteArray(sampleInMeters);
    deleteArray(midiInActivity);
    deleteArray(midiIn);
    deleteArray(midiInRoom);
    deleteArray(midiInEnds);
    deleteArray(midiInUnheard);
    cableEndsDue = 0;
    unheardDue = 0;
    unheardBeforeKept = 0;
    freeBlock(frequencyInStorage);
    deleteArray(frequencyInPlaneArray_);
    deleteArray(frequencyInPlanes);
    deleteArray(frequencyInPointerArray_);
    deleteArray(frequencyIn);
    freeBlock(magnitudeInStorage);
    deleteArray(magnitudeInPlaneArray_);
    deleteArray(magnitudeInPlanes);
    deleteArray(magnitudeInPointerArray_);
    deleteArray(magnitudeIn);
    freeBlock(sampleOutStorage);
    deletePointerArray(sampleOut);
    deleteArray(sampleOutValues);
    deleteArray(sampleOutMeters);
    deleteArray(midiOutActivity);
    deleteArray(midiOutRoom);
    deleteArray(midiOutPassed);
    passedDue = 0;
    deleteArray(midiOut);
    freeBlock(frequencyOutStorage);
    deleteArray(frequencyOutPlaneArray_);
    deleteArray(frequencyOut);
    freeBlock(magnitudeOutStorage);
    deleteArray(magnitudeOutPlaneArray_);
    deleteArray(magnitudeOut);
    deleteArray(scratchMagnitude);
    deleteArray(scratchFrequency);
#if VORBEL_HAS_DISCRETE
    deleteArray(discreteIn);
    deleteArray(latestDiscreteIn);
    deleteArray(discreteOut);
#endif
    buffersReady = 0;
}

void Vorbel::freeChannels() {
    releaseBuffers();
    RenderPlan::graphChanged();
    inputs.clear();
    outputs.clear();
}

bool Vorbel::resetDSPInfo(DSPInfo* info) {
    const std::vector<ChannelInfo> oldInputs = inputs;
    const std::vector<ChannelInfo> oldOutputs = outputs;
    // The notes each MIDI output has sent and not ended sound on over the
    // change: the rebuilt outputs keep them, so a mute or bypass after it
    // still ends them.
    std::vector<MIDINoteRoom::Keys> openNotes;
    for (std::uint32_t k = 0; midiOutRoom && k < midiOutCount; ++k)
        openNotes.push_back(midiOutRoom[k].openKeys());
    // Freed whatever the active byte says: an inactive module may hold ports
    // too (a placeholder, a device whose port went away), and the pointers
    // are null where nothing was built.
    freeChannels();
    dspInfo = info;
    // The sample clock starts again at 0 with the new context; a block whose
    // time equals the last one processed before must not be taken as done,
    // since the rebuilt outputs no longer hold it.
    lastProcessedTime = kNeverProcessed;
    currentTime = kNeverProcessed;
    const bool built = createChannels();
    for (std::size_t i = 0; i < inputs.size() && i < oldInputs.size(); ++i)
        inputs[i].connectionCount = oldInputs[i].connectionCount;
    for (std::size_t i = 0; i < outputs.size() && i < oldOutputs.size(); ++i)
        outputs[i].connectionCount = oldOutputs[i].connectionCount;
    for (std::uint32_t k = 0; midiOutRoom && k < midiOutCount && k < openNotes.size(); ++k)
        midiOutRoom[k].open(openNotes[k]);
    reserveDiscreteRoom();
    dspInfoChanged();
    return built;
}

// --- clearing --------------------------------------------------------------------------------

void Vorbel::clearChannels(int outputSide, PortKind kind) {
    const bool all = kind == PortKind::AllKinds;
    if (!dspInfo)
        return;
    const std::size_t block = static_cast<std::size_t>(std::max(dspInfo->blockSize, 0));
    const std::size_t planeFloats = frameCount(dspInfo) * dspInfo->numBins;
    const bool out = outputSide == 1;
    if (all || kind == PortKind::Sample) {
        Sample* storage = out ? sampleOutStorage : sampleInStorage;
        if (storage)
            std::memset(storage, 0, (out ? sampleOutCount : sampleInCount) * block * sizeof(Sample));
    }
    if (all || kind == PortKind::MIDI) {
        std::vector<MIDIEvent>* vectors = out ? midiOut : midiIn;
        const std::uint32_t count = out ? midiOutCount : midiInCount;
        for (std::uint32_t k = 0; vectors && k < count; ++k)
            vectors[k].clear();
    }
    if (all || kind == PortKind::Magnitude) {
        float* storage = out ? magnitudeOutStorage : magnitudeInStorage;
        if (storage)
            std::memset(storage, 0, (out ? magnitudeOutCount : magnitudeInCount) * planeFloats * sizeof(float));
    }
    if (all || kind == PortKind::Frequency) {
        float* storage = out ? frequencyOutStorage : frequencyInStorage;
        if (storage)
            std::memset(storage, 0, (out ? frequencyOutCount : frequencyInCount) * planeFloats * sizeof(float));
    }
#if VORBEL_HAS_DISCRETE
    if (all || kind == PortKind::Discrete) {
        std::vector<DiscreteEvent>* vectors = out ? discreteOut : discreteIn;
        const std::uint32_t count = out ? discreteOutCount : discreteInCount;
        for (std::uint32_t k = 0; vectors && k < count; ++k)
            vectors[k].clear();
    }
#endif
}

// --- cables ------------------------------------------------------------------------------------

std::vector<ChannelInfo>& Vorbel::getChannels(int direction) { return direction == DirectionOutput ? outputs : inputs; }

void Vorbel::getChannelsOfKind(int direction, int kind, std::vector<ChannelInfo>& out) {
    if (direction != DirectionInput && direction != DirectionOutput)
        return;
    for (const ChannelInfo& record : direction == DirectionOutput ? outputs : inputs)
        if (static_cast<int>(record.kind) == kind)
            out.push_back(record);
}

void Vorbel::addInputConnection(Vorbel* source, const LinkInfo& link) {
    // Callers validate the cable; a bad one would make the pull read outside
    // the port lists, so it is refused here too.
    if (!source || link.listenerChannel < 0 || static_cast<std::size_t>(link.listenerChannel) >= inputs.size() ||
        link.producerChannel < 0 || static_cast<std::size_t>(link.producerChannel) >= source->outputs.size()) {
        TraceLog::errorf("addInputConnection: no such port for %s : %d from %d", getName().c_str(),
                         link.listenerChannel, link.producerChannel);
        return;
    }
    ChannelInfo* input = &inputs[static_cast<std::size_t>(link.listenerChannel)];
    ChannelInfo* output = &source->outputs[static_cast<std::size_t>(link.producerChannel)];
    if (input->kind != output->kind) {
        TraceLog::errorf("addInputConnection: port kinds differ for %s : %d from %d", getName().c_str(),
                         link.listenerChannel, link.producerChannel);
        return;
    }
    connections.push_back(InputConnection{source, input, output});
    RenderPlan::graphChanged();
    postInstanceEvent(LayoutModified);
}

void Vorbel::removeInputConnection(const LinkInfo& link) {
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (static_cast<std::int64_t>(it->input->channelId) == link.listenerChannel &&
            static_cast<std::int64_t>(it->sourceOutput->channelId) == link.producerChannel &&
            it->source->getUID() == link.producerId) {
            keepCableEnds(*it);
            connections.erase(it);
            RenderPlan::graphChanged();
            break;
        }
    }
    postInstanceEvent(LayoutModified);
}

// A note the cable let through would sound for good without its note-off.
// It ends at the next block unless another cable into the input holds the
// same note, which that cable then ends. Cables are removed while no block
// runs.
void Vorbel::keepCableEnds(const InputConnection& gone, const Vorbel* quiet) {
    if (gone.input->kind != PortKind::MIDI || !midiInEnds || !gone.source)
        return;
    const std::uint32_t k = gone.input->indexInKind;
    const MIDINoteRoom* input = inputNotes(k);
    const MIDINoteRoom* sent = gone.source->outputNotes(gone.sourceOutput->indexInKind);
    if (!input || !sent)
        return;
    MIDINoteRoom::Keys ends = sent->openKeys() & input->openKeys();
    for (const InputConnection& c : connections) {
        if (&c == &gone || c.input != gone.input || !c.source || c.source == quiet)
            continue;
        if (const MIDINoteRoom* kept = c.source->outputNotes(c.sourceOutput->indexInKind))
            ends &= ~kept->openKeys();
    }
    if (ends.none())
        return;
    midiInEnds[k].open(ends);
    cableEndsDue = 1;
}

void Vorbel::keepCableEndsFrom(const Vorbel& source) {
    for (const InputConnection& c : connections)
        if (c.source == &source)
            keepCableEnds(c, &source);
}

void Vorbel::forgetOutputNotes(std::uint32_t k, const std::bitset<16 * 128>& keys) {
    if (midiOutRoom && k < midiOutCount)
        midiOutRoom[k].forget(keys);
}

MIDINoteRoom* Vorbel::inputNotes(std::uint32_t k) { return midiInRoom ? &midiInRoom[k] : nullptr; }

const MIDINoteRoom* Vorbel::outputNotes(std::uint32_t k) const { return midiOutRoom ? &midiOutRoom[k] : nullptr; }

void Vorbel::endRemovedCableNotes(std::uint32_t k, std::vector<MIDIEvent>& to) {
    MIDINoteRoom* room = inputNotes(k);
    if (midiInEnds && k < midiInCount && midiInEnds[k].openNotes() && room)
        midiInEnds[k].endOpenNotesThrough(*room, to);
}

void Vorbel::keepEndsMissedWhileInactive() {
    if (midiInEnds && midiInCount)
        cableEndsDue |= kEndsMissed;
}

void Vorbel::keepEndsMissed() {
    for (std::uint32_t k = 0; k < midiInCount; ++k) {
        const MIDINoteRoom* room = inputNotes(k);
        if (!room || room->openNotes() == 0)
            continue;
        MIDINoteRoom::Keys held;
        bool known = true;
        for (const InputConnection& c : connections) {
            if (c.input->kind != PortKind::MIDI || c.input->indexInKind != k || !c.source)
                continue;
            // A source that does not follow its notes may hold any of them.
            const MIDINoteRoom* sent = c.source->outputNotes(c.sourceOutput->indexInKind);
            known = known && sent;
            if (sent)
                held |= sent->openKeys();
        }
        if (known)
            midiInEnds[k].open(room->openKeys() & ~held);
    }
}

void Vorbel::endRemovedCableNotesNow() {
    if (cableEndsDue & kEndsMissed)
        keepEndsMissed();
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        endRemovedCableNotes(k, midiIn[k]);
    removedCableNotesEnded();
}

void Vorbel::channelConnectionOperation(int direction, std::uint32_t channelId, int operation) {
    if (direction != DirectionInput && direction != DirectionOutput)
        return;
    const bool isInput = direction == DirectionInput;
    std::vector<ChannelInfo>& list = isInput ? inputs : outputs;
    if (channelId >= list.size()) {
        TraceLog::errorf("channelConnectionOperation.%s ChannelId out of bounds! for %s - %s : %u but %zu",
                         isInput ? "input" : "output", getName().c_str(), typeId.c_str(), channelId, list.size());
        return;
    }
    ChannelInfo& port = list[channelId];
    if (operation == ConnectionAdded) {
        ++port.connectionCount;
        // From here on the own buffer holds the sum of the cables.
        if (isInput && port.connectionCount == 2)
            zeroOwnInputBuffers(port);
        if (isInput && port.kind == PortKind::Discrete)
            reserveDiscreteRoom();
        if (port.connectionCount == 1)
            connectionStateChanged(direction, channelId, 0);
    } else if (operation == ConnectionRemoved) {
        if (port.connectionCount < 1) {
            TraceLog::error(isInput ? "disconnect?!?!?" : "output disconnect?!?!?");
            port.connectionCount = 0;
        } else if (--port.connectionCount > 0) {
            return;
        }
        connectionStateChanged(direction, channelId, 1);
        if (isInput)
            resetInputAfterLastCable(port);
    }
}

void Vorbel::zeroOwnInputBuffers(const ChannelInfo& port) {
    if (!buffersReady)
        return;
    const std::uint32_t k = port.indexInKind;
    const std::size_t block = static_cast<std::size_t>(dspInfo->blockSize);
    const std::size_t frames = frameCount(dspInfo);
    switch (port.kind) {
    case PortKind::Sample:
        std::memset(sampleInBuffers[k], 0, block * sizeof(Sample));
        break;
    case PortKind::Magnitude:
        std::memset(magnitudeInPlanes[k][0], 0, frames * dspInfo->numBins * sizeof(float));
        break;
    case PortKind::Frequency:
        std::memset(frequencyInPlanes[k][0], 0, frames * dspInfo->numBins * sizeof(float));
        break;
    default:
        break;
    }
}

// A discrete input may take an event on every sample from each of its
// cables, and merging takes every input's events at once. Made while no
// block runs: when a cable is added and when the ports are built again.
void Vorbel::reserveDiscreteRoom() {
#if VORBEL_HAS_DISCRETE
    if (!buffersReady || !discreteIn)
        return;
    const std::size_t bound = discreteEventBound(dspInfo);
    std::size_t total = 0;
    for (const ChannelInfo& port : inputs) {
        if (port.kind != PortKind::Discrete)
            continue;
        const std::size_t room = std::max<std::size_t>(port.connectionCount, 1) * bound;
        discreteIn[port.indexInKind].reserve(room);
        total += room;
    }
    discreteSteps.reserve(total);
    scratchDiscrete.reserve(total);
    mergedDiscrete.reserve(total);
#endif
}

void Vorbel::resetInputAfterLastCable(const ChannelInfo& port) {
    if (!buffersReady)
        return;
    const std::uint32_t k = port.indexInKind;
    const std::size_t frames = frameCount(dspInfo);
    switch (port.kind) {
    case PortKind::Sample:
        sampleIn[k] = dspInfo->silentBuffer;
        break;
    case PortKind::Magnitude:
        std::fill(magnitudeIn[k], magnitudeIn[k] + frames, dspInfo->silentSpectrum);
        break;
    case PortKind::Frequency:
        std::fill(frequencyIn[k], frequencyIn[k] + frames, dspInfo->silentSpectrum);
        break;
    case PortKind::MIDI:
        // No cable is left to end the notes it let through.
        midiInRoom[k].clear();
        break;
    default:
        break;
    }
    zeroOwnInputBuffers(port);
}

// --- hooks ---------------------------------------------------------------------------------------

void Vorbel::dspInfoChanged() {}
void Vorbel::updateChannelNames() {}
void Vorbel::connectionStateChanged(int, std::uint32_t, int) {}
void Vorbel::preDSPInfoChanged() {}

} // namespace kestro
