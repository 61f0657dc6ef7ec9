// Creating a plug-in instance of our own interface in the order the
// interface fixes: host info, the eight port counts, ports and their
// names, buffers, parameter descriptors, plugInit, the layout's stored
// values, capabilities, columns, and a first plugParameterChanged for
// every parameter. A bundle or entry point that is missing leaves the
// module without an instance (no ports, only the built-in parameters); a
// refused plugInit keeps the instance, with the stored values, but leaves
// the module inactive.

#include "hosting/sdk/VorbelPlug.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/sync/SyncSourceManager.h"
#include "hosting/vst2/VSTDLLCache.h"
#include "platform/au/BundleLocator.h"
#include "platform/log/TraceLog.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kestro {

namespace {
namespace vorbelplug {

constexpr const char* kCountNames[] = {"audio inputs",     "audio outputs",     "MIDI inputs",
                                       "MIDI outputs",     "frequency inputs",  "frequency outputs",
                                       "magnitude inputs", "magnitude outputs"};

} // namespace vorbelplug
} // namespace

VorbelPlug::VorbelPlug(const std::string& typeId, const std::string& displayName, const std::string& bundlePath)
    : bundlePath_(bundlePath), executable_(au::BundleLocator::executableOfBundle(bundlePath)) {
    setTypeId(typeId);
    typeName = displayName;
    host_.callback = &VorbelPlug::hostCallbackEntry;
    host_.module = this;
}

std::int64_t VorbelPlug::dispatch(std::int32_t opcode, void* a, void* b) {
    return object_ && dispatcher_ ? dispatcher_(object_, opcode, a, b) : 0;
}

void VorbelPlug::fillHostInfo(PlugHostInfo& h) const {
    std::memset(&h, 0, sizeof h);
    if (!dspInfo)
        return;
    h.sampleRate = dspInfo->sampleRate;
    h.sampleRateInt = dspInfo->sampleRateInt;
    h.samplePeriod = dspInfo->samplePeriod;
    h.blockSize = dspInfo->blockSize;
    h.blockDuration = dspInfo->bufferDuration;
    h.blockSizeInverse = dspInfo->bufferSizeInverse;
    h.nyquist = dspInfo->nyquist;
    h.fadeLength = dspInfo->fadeLength;
    h.fftSize = dspInfo->fftSize;
    h.fftBins = dspInfo->numBins;
    h.fftOverlap = dspInfo->fftOverlap;
    h.framesPerBlock = dspInfo->framesPerBuffer;
    const bool wide = dspInfo->blockSize >= 4;
    h.hasMMX = wide && dspInfo->hasMMX;
    h.hasSSE = wide && dspInfo->hasSSE;
    h.hasSSE2 = wide && dspInfo->hasSSE2;
    h.hasSSE3 = wide && dspInfo->hasSSE3;
}

bool VorbelPlug::loadInstance() {
    // A bundle that is gone is no error of its own: the module stays empty.
    if (::access(executable_.c_str(), F_OK) != 0)
        return false;
    void* library = VSTDLLCache::instance().get(executable_);
    if (!library)
        return false;
    libraryHeld_ = true;
    newInstance_ = reinterpret_cast<PlugNewInstance>(dlsym(library, "newInstance"));
    deleteInstance_ = reinterpret_cast<PlugDeleteInstance>(dlsym(library, "deleteInstance"));
    if (!newInstance_ || !deleteInstance_) {
        VSTDLLCache::instance().releasePath(executable_);
        libraryHeld_ = false;
        return false;
    }
    PlugObject* object = newInstance_(getTypeId().c_str(), &host_);
    if (!object) {
        TraceLog::error("newInstance failed for " + getTypeId());
        return false;
    }
    // Read once: an instance without both functions could only be called
    // through null.
    if (!object->dispatcher || !object->process) {
        TraceLog::error("plugin " + getTypeId() + " gave an instance without dispatcher or process");
        deleteInstance_(object);
        return false;
    }
    object_ = object;
    dispatcher_ = object->dispatcher;
    process_ = object->process;
    return true;
}

void VorbelPlug::dropInstance() {
    if (object_ && deleteInstance_)
        deleteInstance_(object_);
    object_ = nullptr;
    sampleInCount = sampleOutCount = midiInCount = midiOutCount = 0;
    frequencyInCount = frequencyOutCount = magnitudeInCount = magnitudeOutCount = 0;
}

// One int64 for all eight questions, cleared only before the first, as
// plug-ins written for the interface expect.
bool VorbelPlug::readPortCounts() {
    std::uint32_t* counts[] = {&sampleInCount,    &sampleOutCount,    &midiInCount,      &midiOutCount,
                               &frequencyInCount, &frequencyOutCount, &magnitudeInCount, &magnitudeOutCount};
    const std::int32_t opcodes[] = {plugGetNumAudioInputs,     plugGetNumAudioOutputs,     plugGetNumMIDIInputs,
                                    plugGetNumMIDIOutputs,     plugGetNumFrequencyInputs, plugGetNumFrequencyOutputs,
                                    plugGetNumMagnitudeInputs, plugGetNumMagnitudeOutputs};
    std::int64_t answer = 0;
    bool ok = true;
    for (std::size_t i = 0; i < 8; ++i) {
        dispatch(opcodes[i], nullptr, &answer);
        const std::uint32_t n = static_cast<std::uint32_t>(answer & 0xFFFFFFFF);
        if (n > kMaxPorts) {
            TraceLog::errorf("plugin %s declares %u %s, more than %lld: refused", getTypeId().c_str(), n,
                             vorbelplug::kCountNames[i], static_cast<long long>(kMaxPorts));
            ok = false;
        }
        *counts[i] = n;
    }
    return ok;
}

bool VorbelPlug::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    dspInfo = info;
    if (!loadInstance()) {
        guiState = 2;
        createChannels();
        return false;
    }
    PlugHostInfo hostInfo;
    fillHostInfo(hostInfo);
    dispatch(plugSetHostInfo, &hostInfo);
    if (!readPortCounts()) {
        dropInstance();
        guiState = 2;
        createChannels();
        return false;
    }
    // Ports, then their names from the plug-in (updateChannelNames). Without
    // its buffers the module is never processed.
    if (!createChannels()) {
        active = 0;
        return false;
    }
    allocateAudioBuffers();
    allocateMIDIBuffers();
    if (!hasAnyOutput() && context) {
        context->addPostClockListener(this);
        clockRegistered_ = true;
    }
    createParameters();

    std::int32_t accepted = 1;
    dispatch(plugInit, &accepted);
    if (accepted == 0) {
        active = 0;
        refused_ = true;
        // Nothing reaches the plug-in now, yet its parameters take what the
        // layout stored, so that the next save writes that and not its defaults.
        applyLateParameters(*this, true);
        return false;
    }
    applyLateParameters(*this, true);
    readCapabilities();
    applyNumColumns();
    Vorbel::parameterChanged(ParamUseFades, getParameter(ParamUseFades));
    tellAllParameters();
    if (context) {
        context->addNonGuiIdleListener(this);
        idleRegistered_ = true;
    }
    return true;
}

bool VorbelPlug::hasAnyOutput() const {
    return sampleOutCount + midiOutCount + frequencyOutCount + magnitudeOutCount > 0;
}

void VorbelPlug::readCapabilities() {
    std::int32_t yes = 0;
    std::int64_t code = plugCanDoFollowSync;
    dispatch(plugCanDo, &yes, &code);
    if (yes == 1) {
        followsSync_ = true;
        capabilities |= CapSyncFollower;
    }
    yes = 0;
    code = plugCanDoSyncSource;
    dispatch(plugCanDo, &yes, &code);
    if (yes != 1)
        return;
    capabilities |= CapSyncSource;
    isSyncSource_ = true;
    std::memset(&syncOut_, 0, sizeof syncOut_);
    syncOut_.sampleRate = dspInfo ? dspInfo->sampleRate : 0.0;
    syncOut_.tempo = 120.0;
    syncOut_.numerator = 4;
    syncOut_.denominator = 4;
    syncOut_.barStartOffset = 999999;
    if (followsSync_) {
        // Following another source, the module passes its transport on.
        setChainedSource(this);
        setOwnerListener(this);
    }
    if (VorbelContext* context = getContext())
        if (SyncSourceManager* manager = context->getSyncSourceManager()) {
            manager->addSource(this);
            syncRegistered_ = true;
        }
}

void VorbelPlug::applyNumColumns() {
    std::int64_t columns = 1;
    dispatch(plugGetNumColumns, nullptr, &columns);
    Parameter* p = getParameter(ParamNumColumns);
    if (!p)
        return;
    setParameter(p, static_cast<std::int32_t>(columns));
    if (p->isSaveable())
        postInstanceEvent(LayoutModified);
}

// --- ports and buffers ----------------------------------------------------------------------

void VorbelPlug::updateChannelNames() {
    Vorbel::updateChannelNames();
    if (!object_ || refused_)
        return;
    readNames(plugGetInputNames, getChannels(DirectionInput));
    readNames(plugGetOutputNames, getChannels(DirectionOutput));
}

// Slot i names port i (audio, MIDI, frequency, magnitude). A count the
// plug-in raised is read as the count handed over, a name up to its NUL or
// the end of its slot.
void VorbelPlug::readNames(std::int32_t opcode, std::vector<ChannelInfo>& ports) {
    const bool inputs = opcode == plugGetInputNames;
    const std::uint32_t counts[] = {inputs ? sampleInCount : sampleOutCount, inputs ? midiInCount : midiOutCount,
                                    inputs ? frequencyInCount : frequencyOutCount,
                                    inputs ? magnitudeInCount : magnitudeOutCount};
    const PortKind kinds[] = {PortKind::Sample, PortKind::MIDI, PortKind::Frequency, PortKind::Magnitude};
    std::int64_t n = 0;
    for (std::uint32_t c : counts)
        n += c;
    if (n == 0)
        return;
    std::vector<char> names(static_cast<std::size_t>(n) * PLUG_NAME_SIZE, 0);
    std::int64_t given = n;
    dispatch(opcode, names.data(), &given);
    const std::int64_t filled = std::clamp<std::int64_t>(given, 0, n);
    std::int64_t slot = 0;
    for (std::size_t kind = 0; kind < 4; ++kind)
        for (std::uint32_t i = 0; i < counts[kind]; ++i, ++slot) {
            if (slot >= filled)
                return;
            const char* text = names.data() + slot * PLUG_NAME_SIZE;
            const std::size_t length = strnlen(text, PLUG_NAME_SIZE);
            if (length == 0)
                continue;
            for (ChannelInfo& port : ports)
                if (port.kind == kinds[kind] && port.indexInKind == i)
                    port.name.assign(text, length);
        }
}

void VorbelPlug::allocateAudioBuffers() {
    block_ = dspInfo ? dspInfo->blockSize : 0;
    const auto frames = static_cast<std::size_t>(std::max(block_, 0));
    audioInStorage_.assign(sampleInCount * frames, 0.0f);
    audioOutStorage_.assign(sampleOutCount * frames, 0.0f);
    audioIn_.assign(sampleInCount, nullptr);
    audioOut_.assign(sampleOutCount, nullptr);
    for (std::uint32_t k = 0; k < sampleInCount; ++k)
        audioIn_[k] = audioInStorage_.data() + k * frames;
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        audioOut_[k] = audioOutStorage_.data() + k * frames;
}

void VorbelPlug::allocateMIDIBuffers() {
    midiInBuffers_.assign(midiInCount, PlugMIDIBuffer{});
    midiOutBuffers_.assign(midiOutCount, PlugMIDIBuffer{});
    carriedNoteOffs_.assign(midiInCount, {});
    for (std::vector<MIDIEvent>& carried : carriedNoteOffs_)
        carried.reserve(PLUG_MAX_EVENTS);
    // The engine's event lists hold room for more than a full buffer, so
    // taking the plug-in's events never allocates.
    sortScratch_.assign(midiOutCount ? PLUG_MAX_EVENTS : 0, MIDIEvent{});
}

// --- the DSP context, processing state, idle ------------------------------------------------

void VorbelPlug::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    if (!object_)
        return;
    PlugHostInfo hostInfo;
    fillHostInfo(hostInfo);
    dispatch(plugSetHostInfo, &hostInfo);
    dispatch(plugInit, nullptr);
    allocateAudioBuffers();
    if (isSyncSource_ && dspInfo)
        syncOut_.sampleRate = dspInfo->sampleRate;
}

void VorbelPlug::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (!isRunning())
        return;
    if (id >= 0) {
        std::int64_t which = id;
        dispatch(plugParameterChanged, nullptr, &which);
    } else if (id == ParamAllChanged) {
        tellAllParameters();
    }
}

void VorbelPlug::tellAllParameters() {
    for (std::int32_t id : pluginIds_) {
        std::int64_t which = id;
        dispatch(plugParameterChanged, nullptr, &which);
    }
}

void VorbelPlug::start() {
    if (isRunning())
        dispatch(plugStart);
}

void VorbelPlug::stop() {
    if (!isRunning())
        return;
    clearChannels(1, PortKind::AllKinds);
    dispatch(plugStop);
}

void VorbelPlug::idle() {
    if (isRunning())
        dispatch(plugIdle);
    reportTrouble();
}

// --- destruction ------------------------------------------------------------------------------

VorbelPlug::~VorbelPlug() {
    TraceLog::info("plugin " + getTypeId() + " dtor in");
    if (VorbelContext* context = getContext()) {
        if (idleRegistered_)
            context->removeNonGuiIdleListener(this);
        if (clockRegistered_)
            context->removePostClockListener(this);
        if (syncRegistered_)
            if (SyncSourceManager* manager = context->getSyncSourceManager())
                manager->removeSource(this);
    }
    ParameterPool::instance().removeSource(this);
    // What the last blocks found amiss, should no idle tick have come since.
    reportTrouble();
    if (object_ && deleteInstance_)
        deleteInstance_(object_);
    object_ = nullptr;
    midiInBuffers_.clear();
    midiOutBuffers_.clear();
    carriedNoteOffs_.clear();
    for (const auto& [id, path] : mediaFiles_)
        MediaPool::instance().removeRef(path);
    mediaFiles_.clear();
    if (mediaUser_)
        MediaPool::instance().removeUser(this, kMediaAudio);
    if (libraryHeld_)
        VSTDLLCache::instance().releasePath(executable_);
    TraceLog::info("plugin " + getTypeId() + " dtor out");
}

} // namespace kestro
