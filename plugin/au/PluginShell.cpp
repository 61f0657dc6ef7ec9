// Initialisation of a plug-in object: channel check, the process's toolkit
// and application object, the host's name, the engine instance with its
// internal block size, the buffers and the re-blocking adapter.
//
// The internal block size B follows the host's maximum frames per slice M:
// a power of two from 32 to 2048 is taken as it is and renders of M frames
// go straight to the layout; any other M in that range rounds up to the
// next power of two, M below 32 gives 32 and M above 2048 gives 1024, and
// renders pass through the adapter. The render moves between the two roads
// later as the host's frame counts settle (PluginShellRender.cpp).

#include "plugin/au/PluginShell.h"

#include "engine/config/Config.h"
#include "engine/instance/PluginHostInterface.h"
#include "engine/instance/LayoutDocument.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/au/AUConstants.h"
#include "platform/log/TraceLog.h"
#include "plugin/au/ToolkitInPlugin.h"
#include "plugin/device/HostDeviceInterface.h"
#include "plugin/device/PluginDevice.h"
#include "plugin/render/SlaveAdapter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

namespace kestro {

using namespace au;

namespace {

bool isPowerOfTwo(UInt32 n) { return n != 0 && (n & (n - 1)) == 0; }

// The running program's name, as the system reports it.
std::string processName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    if (name.empty() && program_invocation_short_name)
        name = program_invocation_short_name;
    return name;
}

} // namespace

PluginShell::PluginShell(AUBase& unit, FlavourKind kind, SlaveAdapterListener& listener, PluginHostInterface& host)
    : unit_(unit), info_(FlavourInfo::of(kind)), listener_(listener), host_(host) {
    // The whole host ring may arrive in one call, after the note ends held
    // over from bypassed calls; the layout's MIDI out of one call is kept
    // within the same bound.
    midiIn_.reserve(HostMIDIRing::kSlots + kHeldNoteEnds);
    midiOut_.reserve(2 * HostMIDIRing::kSlots);
}

PluginShell::~PluginShell() {
    // The layout may call back into the host interface while it goes.
    instance_.reset();
    adapter_.reset();
    releaseToolkit();
}

void PluginShell::releaseToolkit() {
    if (!toolkitStarted_)
        return;
    toolkitStarted_ = false;
    releaseWxInPlugin();
}

PluginShell::BlockChoice PluginShell::chooseBlock(UInt32 maxFrames) {
    if (maxFrames >= 32 && maxFrames <= 2048 && isPowerOfTwo(maxFrames))
        return {static_cast<std::int32_t>(maxFrames), true};
    if (maxFrames < 32)
        return {32, false};
    if (maxFrames > 2048)
        return {1024, false};
    std::int32_t block = 64;
    while (static_cast<UInt32>(block) <= maxFrames)
        block <<= 1;
    return {block, false};
}

// --- Initialize -----------------------------------------------------------------------------------

OSStatus PluginShell::countChannels(double& sampleRate) {
    const FlavourKind kind = info_.kind;
    std::int32_t outputs = 0;
    std::int32_t inputs = 0;
    if (kind != FlavourKind::MIDIInstrument) {
        const UInt32 elements = kind == FlavourKind::Sidechain ? 1 : unit_.Outputs().GetNumberOfElements();
        for (UInt32 e = 0; e < elements; ++e)
            outputs += static_cast<std::int32_t>(unit_.GetOutput(e).NumberChannels());
    }
    if (info_.effect) {
        const UInt32 elements = kind == FlavourKind::Sidechain ? 1 : unit_.Inputs().GetNumberOfElements();
        for (UInt32 e = 0; e < elements; ++e)
            inputs += static_cast<std::int32_t>(unit_.GetInput(e).NumberChannels());
    }
    sampleRate = kind == FlavourKind::MIDIInstrument
                     ? unit_.GetStreamFormat(kAudioUnitScope_Global, 0).mSampleRate
                     : unit_.GetOutput(0).GetStreamFormat().mSampleRate;
    if (kind != FlavourKind::MIDIInstrument && !channelsFit(inputs, outputs))
        return kAudioUnitErr_FormatNotSupported;
    totalOutputs_ = outputs;
    // The side-chain bus is taken to be as wide as the main bus.
    totalInputs_ = kind == FlavourKind::Sidechain ? 2 * inputs : inputs;
    return noErr;
}

bool PluginShell::channelsFit(std::int32_t inputs, std::int32_t outputs) const {
    const auto& table = info_.channels;
    switch (info_.kind) {
    case FlavourKind::Instrument:
        for (std::size_t i = 0; i + 1 < table.size(); ++i)
            if (table[i].inChannels == 0 && table[i].outChannels == outputs)
                return true;
        return outputs <= -table.back().outChannels;
    case FlavourKind::Effect:
    case FlavourKind::MIDIEffect:
        for (std::size_t i = 0; i + 1 < table.size(); ++i)
            if (table[i].inChannels == inputs && table[i].outChannels == outputs)
                return true;
        return outputs <= -table.back().outChannels && inputs <= -table.back().inChannels;
    case FlavourKind::Sidechain:
        for (const AUChannelInfo& pair : table)
            if (pair.inChannels == inputs && pair.outChannels == outputs)
                return true;
        return false;
    case FlavourKind::MIDIInstrument: return true;
    }
    return false;
}

OSStatus PluginShell::startToolkit() {
    if (toolkitStarted_)
        return noErr;
    bool needsOnInit = false;
    if (!initWxInPlugin(needsOnInit))
        return kAudioUnitErr_Unauthorized;
    if (needsOnInit && !ToolkitInPlugin::callOnInit()) {
        // Undone here so that the next initialisation starts the
        // application again instead of running without its services.
        ToolkitInPlugin::releaseAfterFailedStart();
        TraceLog::errorf("%s application start-up failed", info_.logPrefix);
        return kAudioUnitErr_Unauthorized;
    }
    toolkitStarted_ = true;
    return noErr;
}

void PluginShell::readHostName() {
    const char* prefix = info_.logPrefix;
    if (hostIdName_) {
        hostName_ = *hostIdName_;
        TraceLog::infof("%s hostname from AHI: %s", prefix, hostName_.c_str());
        hostMajorVersion_ = hostIdVersion_ >> 24;
        TraceLog::infof("%s hostversion from AHI: %u", prefix, hostMajorVersion_);
        return;
    }
    hostName_ = processName();
    if (!hostName_.empty())
        TraceLog::infof("%s hostname from process: %s", prefix, hostName_.c_str());
}

void PluginShell::setUpInstance(double sampleRate, UInt32 maxFrames) {
    const bool existed = instance_ != nullptr;
    if (!existed) {
        PluginDevice::installMaker();
        instance_ = std::make_unique<VorbelInstance>();
    }
    VorbelInstance& instance = *instance_;
    const bool instrument = !info_.effect;
    instance.hostAudioInputs = instrument ? 0 : totalInputs_;
    instance.hostMIDIInputs = info_.midiIn ? 1 : 0;
    instance.hostAudioOutputs = info_.kind == FlavourKind::MIDIInstrument ? 0 : totalOutputs_;
    instance.hostMIDIOutputs = static_cast<std::int32_t>(kHostMIDIOutputs);
    instance.sampleRate = static_cast<std::int32_t>(sampleRate);
    instance.hostInterface = &host_;
    if (offline_)
        instance.setOffline(true);

    const BlockChoice choice = chooseBlock(maxFrames);
    direct_ = choice.direct;
    instance.blockSize = choice.block;

    const std::string key = "AUHosts." + hostName_ + ".adapterAlwaysOn";
    std::int32_t alwaysOn = 0;
    if (!readConfigInt(key, alwaysOn))
        alwaysOn = 0;
    TraceLog::infof("%s: %d", key.c_str(), alwaysOn);
    if (alwaysOn != 0) {
        adapterForced_ = true;
        direct_ = false;
    }

    const char* prefix = info_.logPrefix;
    TraceLog::infof("%s maxFrames/pbs: %u / %d", prefix, maxFrames, instance.blockSize.load());
    if (info_.effect)
        TraceLog::infof("%s inbuses/totalins: %u / %d", prefix, unit_.Inputs().GetNumberOfElements(), totalInputs_);
    TraceLog::infof("%s outbuses/totalouts: %u / %d", prefix, unit_.Outputs().GetNumberOfElements(), totalOutputs_);
    history_ = {instance.blockSize, instance.blockSize, instance.blockSize};
    contextBlock_ = instance.blockSize;

    if (existed)
        instance.resetStaticDSP(instance.sampleRate, instance.blockSize, 0, 0, -1);
    else
        instance.init();
}

bool PluginShell::allocateBuffers() {
    if (info_.kind == FlavourKind::MIDIInstrument)
        return true;
    try {
        outputBuffers_.assign(static_cast<std::size_t>(totalOutputs_) * kBufferFrames, 0.0f);
        ownOutputs_.assign(static_cast<std::size_t>(totalOutputs_), nullptr);
        for (std::int32_t k = 0; k < totalOutputs_; ++k)
            ownOutputs_[k] = outputBuffers_.data() + static_cast<std::size_t>(k) * kBufferFrames;
        if (info_.effect) {
            inputBuffers_.assign(static_cast<std::size_t>(totalInputs_) * kBufferFrames, 0.0f);
            ownInputs_.assign(static_cast<std::size_t>(totalInputs_), nullptr);
            for (std::int32_t k = 0; k < totalInputs_; ++k)
                ownInputs_[k] = inputBuffers_.data() + static_cast<std::size_t>(k) * kBufferFrames;
            // The adapter reads it for whole host calls, which may be
            // longer than the largest internal block.
            silence_.assign(std::max<std::size_t>(kBufferFrames, unit_.GetMaxFramesPerSlice()), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        TraceLog::errorf("%s no memory for the channel buffers", info_.logPrefix);
        return false;
    }
    return true;
}

void PluginShell::resetTransport(double sampleRate) {
    std::memset(static_cast<void*>(&transport_), 0, sizeof transport_);
    transport_.tempo = 120.0;
    transport_.timeSigNumerator = 4;
    transport_.timeSigDenominator = 4;
    transport_.sampleRate = static_cast<double>(static_cast<std::int32_t>(sampleRate));
}

void PluginShell::pushHostParameters() {
    const auto dev = device();
    if (!dev)
        return;
    AUElement& global = unit_.GlobalElement();
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        const Float32 value = global.GetParameter(static_cast<AudioUnitParameterID>(i));
        // A restored state is not checked value by value.
        if (value != 0.0f && std::isfinite(value))
            dev->setParameterFromHost(i, value);
    }
    dev->hostParametersPushed();
}

void PluginShell::openRestoredLayout() {
    if (!restoredLayout_)
        return;
    const std::vector<std::uint8_t> chunk = std::move(*restoredLayout_);
    restoredLayout_.reset();
    LayoutDocument* document = instance_->getDocument();
    if (!document)
        TraceLog::errorf("%s no layout document, the saved layout is not opened", info_.logPrefix);
    else if (!document->openDocumentChunk(chunk.data(), chunk.size()))
        TraceLog::errorf("%s the layout the host restored does not open", info_.logPrefix);
}

OSStatus PluginShell::initialize() {
    double sampleRate = 0;
    if (countChannels(sampleRate) != noErr)
        return kAudioUnitErr_FormatNotSupported;
    if (const OSStatus started = startToolkit(); started != noErr)
        return started;
    const UInt32 maxFrames = unit_.GetMaxFramesPerSlice();
    adapterForced_ = false;
    streamBegun_ = false;
    if (info_.midiIn)
        ring_.clear();
    midiIn_.clear();
    // The new adapter and history start empty.
    resetAsked_.store(false, std::memory_order_relaxed);
    readHostName();
    setUpInstance(sampleRate, maxFrames);
    if (!allocateBuffers())
        return kAudioUnitErr_FailedInitialization;
    const bool audio = info_.kind != FlavourKind::MIDIInstrument;
    adapter_ = std::make_unique<SlaveAdapter>(info_.effect ? totalInputs_ : 0, audio ? totalOutputs_ : 0,
                                              instance_->blockSize, static_cast<std::int32_t>(maxFrames),
                                              &listener_);
    resetTransport(sampleRate);
    openRestoredLayout();
    pushHostParameters();
    followDSPChanges();
    return noErr;
}

void PluginShell::cleanup() {
    outputBuffers_.clear();
    outputBuffers_.shrink_to_fit();
    ownOutputs_.clear();
    inputBuffers_.clear();
    inputBuffers_.shrink_to_fit();
    ownInputs_.clear();
    silence_.clear();
    silence_.shrink_to_fit();
    adapter_.reset();
}

OSStatus PluginShell::reset() {
    // Hosts reset while they render (a transport jump): the render thread
    // empties what it owns at the start of its next call, and the ring drops
    // only the MIDI that came before the reset. The ends of notes stay, or
    // a note would sound on for good in the layout or at the host.
    if (info_.midiIn)
        ring_.requestClear();
    resetAsked_.store(true, std::memory_order_release);
    followDSPChanges();
    return noErr;
}

void PluginShell::takeReset() {
    if (!resetAsked_.exchange(false, std::memory_order_acquire))
        return;
    history_ = {instance_->blockSize, instance_->blockSize, instance_->blockSize};
    streamBegun_ = false;
    if (adapter_)
        adapter_->reset();
}

OSStatus PluginShell::checkStreamFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format) const {
    if (info_.kind != FlavourKind::Sidechain)
        return noErr;
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        return noErr;
    const auto channels = static_cast<SInt16>(format.mChannelsPerFrame);
    for (const AUChannelInfo& pair : info_.channels)
        if ((scope == kAudioUnitScope_Output ? pair.outChannels : pair.inChannels) == channels)
            return noErr;
    return kAudioUnitErr_FormatNotSupported;
}

void PluginShell::streamFormatChanged(const AudioStreamBasicDescription& previous,
                                      const AudioStreamBasicDescription& format) {
    if (previous.mSampleRate == format.mSampleRate || !instance_)
        return;
    instance_->sampleRate = static_cast<std::int32_t>(format.mSampleRate);
    contextBlock_ = instance_->blockSize;
    instance_->resetStaticDSP(instance_->sampleRate, instance_->blockSize, 0, 0, -1);
}

HostDeviceInterface::Use PluginShell::device() const { return HostDeviceInterface::Use(instance_.get()); }

void PluginShell::followDSPChanges() {
    // A new block size is applied by the instance's idle handling, which the
    // host's main loop runs; a host rendering from its main thread does not
    // run that loop meanwhile, and on the owning thread it can be applied here.
    if (instance_ && instance_->isOwningThread())
        instance_->applyPendingDSPChanges();
}

} // namespace kestro
