#include "plugin/device/PluginDevice.h"

#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/factory/PluginDeviceFactory.h"
#include "engine/factory/PluginDeviceSetup.h"
#include "engine/instance/PluginHostInterface.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSourceManager.h"
#include "plugin/render/HostMIDIRing.h"
#include "platform/log/TraceLog.h"

#include <chrono>
#include <cmath>
#include <new>
#include <string>
#include <thread>

namespace kestro {

namespace {

std::uint32_t count(std::int32_t n) { return n > 0 ? static_cast<std::uint32_t>(n) : 0u; }

double valueOf(Parameter* p) {
    double value = 0;
    if (p)
        p->getValue(value);
    return value;
}

} // namespace

PluginDevice::PluginDevice(const PluginDeviceSetup& setup)
    : _deviceIndex(setup.deviceIndex),
      _name(setup.name),
      _numAudioIns(count(setup.audioInputs)),
      _numAudioOuts(count(setup.audioOutputs)),
      _hostAudioIns(count(setup.audioOutputs)),
      _hostAudioOuts(count(setup.audioInputs)),
      _sizesInSamples(setup.samplesUnit),
      _hasLatencyTailInputs(setup.latencyAndTailInputs),
      _overloadThreshold(setup.cpuOverloadThreshold) {
    typeId = setup.typeId;
    typeName = setup.typeId;
    // The audio ports follow the host's channel counts; the latency and tail
    // pair sits after the audio inputs, before the MIDI inputs.
    sampleInCount = _numAudioIns + (_hasLatencyTailInputs ? 2u : 0u);
    sampleOutCount = _numAudioOuts;
    midiInCount = setup.midiIn;
    midiOutCount = setup.midiOut;
    capabilities = (capabilities & ~setup.capabilitiesToClear) | setup.capabilitiesToSet;
    if (setup.noWindow)
        guiState = 2;
    _hostMIDIEvents.reserve(std::max<std::size_t>(setup.eventReserve, kHostMIDIBound));
    _chunkMIDIIn.reserve(kHostMIDIBound);
    _scratchMIDIEvents.reserve(kHostMIDIBound);
    _gatheredMIDIEvents.reserve(kHostMIDIBound);
    _cableMIDIEvents.reserve(MIDINoteRoom::kPortRoom);
    _hostMIDIRooms.resize(midiInCount);
    _sortScratch.reserve(kHostMIDIBound);
}

PluginDevice::~PluginDevice() {
    VorbelInstance* inst = _inst ? _inst : dynamic_cast<VorbelInstance*>(getContext());
    // Whether this is the device the instance and the device manager know:
    // a device that was never initialised is still registered by the factory.
    PluginDeviceInterface* const known = inst ? inst->pluginDevice.load() : nullptr;
    const bool current = inst && (known == static_cast<PluginDeviceInterface*>(this) || known == nullptr);
    if (inst && known == static_cast<PluginDeviceInterface*>(this))
        inst->pluginDevice.store(nullptr);
    TraceLog::infof("%p PluginDevice::~PluginDevice() in", static_cast<void*>(inst));
    // A render or host call may have found this device just before it left
    // the instance (here, or in release) without being inside it yet.
    if (inst)
        HostDeviceInterface::waitForUses(*inst);
    if (_playing)
        onStop();
    // A silent block may still be on its way out.
    while (_inCallback)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    ParameterLinkList links;
    getLinks(links);
    for (const auto& [source, target] : links) {
        const std::int32_t id = source ? source->getId() : -1;
        if (id < 0 || id >= kHostParameterCount || !target || !target->getOwner())
            continue;
        if (Parameter* companion = getParameter(id + kHostParameterCount))
            target->getOwner()->removeLink(target->getId(), companion);
    }

    if (inst)
        if (SyncSourceManager* sources = inst->getSyncSourceManager())
            sources->removeSource(this);
    // The factory's hold on the variant ends with the module, acquired or not:
    // otherwise no other host device could be made for the instance.
    if (current && DeviceManager::exists()) {
        DeviceManager& manager = DeviceManager::instance();
        manager.releaseDevice(inst, _deviceIndex);
        manager.setPluginDevice(inst, nullptr);
    }
    _acquireCount = 0;
    TraceLog::infof("%p PluginDevice::~PluginDevice() out", static_cast<void*>(inst));
}

Vorbel* PluginDevice::make(const PluginDeviceSetup& setup) { return new PluginDevice(setup); }

void PluginDevice::installMaker() { PluginDeviceFactory::setDeviceMaker(&PluginDevice::make); }

// --- attachment and DSP context ---------------------------------------------------------------

bool PluginDevice::init(VorbelContext* context, DSPInfo* info) {
    _inst = dynamic_cast<VorbelInstance*>(context);
    if (!_inst) {
        TraceLog::errorf("PluginDevice %s: not attached to an engine instance", getUID().c_str());
        return false;
    }
    _inst->pluginDevice.store(this);
    dspInfo = info;
    allocateBlockBuffers();
    if (!Vorbel::init(context, info))
        return false;
    setName(_name);
    if (SyncSourceManager* sources = _inst->getSyncSourceManager())
        sources->addSource(this);
    return true;
}

void PluginDevice::dspInfoChanged() {
    allocateBlockBuffers();
    if (_inst) {
        _hostAudioIns = count(_inst->hostAudioInputs);
        _hostAudioOuts = count(_inst->hostAudioOutputs);
    }
}

bool PluginDevice::allocateBlockBuffers() {
    _blockBuffersReady = false;
    _convertedBuffers = {};
    _sumBuffer = {};
    _latencyTailBuffers = {};
    if (!dspInfo || dspInfo->blockSize <= 0 || dspInfo->sampleRate <= 0)
        return false;
    const std::int32_t block = dspInfo->blockSize;
    _blocksPerSecond = 1.0 / (block * (1.0 / dspInfo->sampleRate));
    _blockSeconds = block / dspInfo->sampleRate;
    _meterDecay = std::pow(0.5, 10.0 * _blockSeconds);
    const std::size_t n = static_cast<std::size_t>(block);
    try {
        _convertedBuffers.assign(_numAudioOuts * n, Sample(0));
        _sumBuffer.assign(n, Sample(0));
        if (_hasLatencyTailInputs)
            _latencyTailBuffers.assign(2 * n, Sample(0));
    } catch (const std::bad_alloc&) {
        // The device then runs no block and answers silence.
        _convertedBuffers = {};
        _sumBuffer = {};
        _latencyTailBuffers = {};
        return false;
    }
    _bufferBlock = block;
    _blockBuffersReady = true;
    return true;
}

void PluginDevice::updateChannelNames() {
    if (!_hasLatencyTailInputs || sampleInCount < 2)
        return;
    for (ChannelInfo& port : inputs) {
        if (port.kind != PortKind::Sample)
            continue;
        if (port.indexInKind == sampleInCount - 2)
            port.name = "Latency time in samples";
        else if (port.indexInKind == sampleInCount - 1)
            port.name = "Tail time in samples";
    }
}

// --- custom data, use, play and stop ------------------------------------------------------------

void PluginDevice::preSave() {
    // The audio counts the ports were built with: saved cables address
    // those ports, and the layout reader re-addresses them from these.
    const std::uint32_t pair = _hasLatencyTailInputs ? 2u : 0u;
    setAttribute("numInputs", std::to_string(_numAudioIns + pair + midiInCount));
    setAttribute("numOutputs", std::to_string(_numAudioOuts + midiOutCount));
    setAttribute("numAudioInsToUse", std::to_string(_numAudioIns + pair));
    setAttribute("numAudioOutsToUse", std::to_string(_numAudioOuts));
    if (midiOutCount != 0)
        setAttribute("numMIDIOutChannels", std::to_string(midiOutCount));
    if (midiInCount != 0)
        setAttribute("numMIDIInChannels", std::to_string(midiInCount));
}

void PluginDevice::acquire() {
    DeviceManager& manager = DeviceManager::instance();
    if (_inst) {
        manager.stopTimer(_inst);
        // Put back into the layout (an undo or redo of a replacement): it takes
        // again the hold its release gave up, and is the device the instance
        // and the device manager know, not the one that left.
        const bool known = _inst->pluginDevice.load() == static_cast<PluginDeviceInterface*>(this);
        if (manager.acquireDevice(_inst, _deviceIndex) || known) {
            _inst->pluginDevice.store(this);
            manager.setPluginDevice(_inst, this);
        }
    }
    ++_acquireCount;
    TraceLog::infof("%p PluginDevice: %s is acquired", static_cast<void*>(_inst), typeId.c_str());
    if (_inst && manager.isPlaying(_inst, false))
        onPlay();
    else
        _playing = false;
}

void PluginDevice::release() {
    if (_acquireCount > 0) {
        if (_inst) {
            DeviceManager& manager = DeviceManager::instance();
            manager.releaseDevice(_inst, _deviceIndex);
            // Out of the layout, though alive (held for the undo of a
            // replacement): the instance renders and plays as one without a
            // host device, on its timer, until acquire takes it back.
            if (_inst->pluginDevice.load() == static_cast<PluginDeviceInterface*>(this)) {
                _inst->pluginDevice.store(nullptr);
                manager.setPluginDevice(_inst, nullptr);
            }
        }
        --_acquireCount;
    }
    TraceLog::infof("%p PluginDevice: %s is released", static_cast<void*>(_inst), typeId.c_str());
    if (_playing)
        onStop();
}

void PluginDevice::onPlay() {
    TraceLog::infof("%p PluginDevice: %s, has received Play command...", static_cast<void*>(_inst), typeId.c_str());
    _halted = false;
    _firstCallback = true;
    _cpuLoad.store(0, std::memory_order_relaxed);
    _playing = true;
}

bool PluginDevice::onStop() {
    if (!_playing) {
        TraceLog::errorf("%p PluginDevice::onStop() and !_playing????", static_cast<void*>(_inst));
        return false;
    }
    _playing = false;
    // A block that saw _playing before it changed is still inside the layout.
    // It ends within its own duration: steps of 10 ms would keep the layout
    // stopped, and the host's next calls silent, long after it did.
    while (_inCallback)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return true;
}

// --- host parameters and their companions -----------------------------------------------------

void PluginDevice::setParameterFromHost(std::int32_t index, float value) {
    if (index < 0 || index >= kHostParameterCount)
        return;
    Parameter* p = getParameter(index);
    if (!p)
        return;
    _settingFromHost = true;
    _hostParameterBeingSet = index;
    setParameter(p, value);
    fireParameterUpdate(p, true);
    _settingFromHost = false;
    _hostParameterBeingSet = -1;
}

float PluginDevice::getParameterForHost(std::int32_t index) {
    return static_cast<float>(valueOf(getParameter(index)));
}

double PluginDevice::sampleRate() const {
    if (dspInfo && dspInfo->sampleRate > 0)
        return dspInfo->sampleRate;
    return _inst ? _inst->sampleRate.load() : 0;
}

double PluginDevice::toMilliseconds(double value, bool inSamples) const {
    if (!inSamples)
        return value;
    const double rate = sampleRate();
    return rate > 0 ? value / rate * 1000.0 : 0.0;
}

double PluginDevice::getLatencyMs() {
    if (_hasLatencyTailInputs)
        return toMilliseconds(_lastLatency.load(), true);
    return toMilliseconds(valueOf(getParameter(kLatencyParameter)), _sizesInSamples);
}

double PluginDevice::getTailMs() {
    if (_hasLatencyTailInputs)
        return toMilliseconds(_lastTail.load(), true);
    return toMilliseconds(valueOf(getParameter(kTailParameter)), _sizesInSamples);
}

bool PluginDevice::canHandleChannels(std::uint32_t hostInputs, std::uint32_t hostOutputs) {
    return hostInputs <= _numAudioOuts && hostOutputs <= _numAudioIns;
}

void PluginDevice::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    PluginHostInterface* host = _inst ? _inst->hostInterface : nullptr;
    if (id >= kHostParameterCount && id < 2 * kHostParameterCount) {
        if (!host || !parameter)
            return;
        const double value = valueOf(parameter);
        // Quietly: the host reads the value back, and the links already ran.
        if (Parameter* hostParameter = getParameter(id - kHostParameterCount))
            hostParameter->setValue(value);
        host->parameterChanged(id - kHostParameterCount, value);
    } else if (id == kLatencyParameter) {
        if (host && parameter)
            host->latencyChanged(toMilliseconds(valueOf(parameter), _sizesInSamples));
    } else if (id == kTailParameter) {
        if (host && parameter)
            host->tailChanged(toMilliseconds(valueOf(parameter), _sizesInSamples));
    } else if (id == kUnitParameter) {
        bool inSamples = false;
        if (parameter && parameter->getValue(inSamples))
            _sizesInSamples = inSamples;
    } else if (id == ParamAllChanged) {
        announceAll();
    }
}

void PluginDevice::announceAll() {
    PluginHostInterface* host = _inst ? _inst->hostInterface : nullptr;
    for (std::int32_t i = 0; host && i < kHostParameterCount; ++i) {
        const double value = valueOf(getParameter(i));
        if (value != 0)
            host->parameterValueChanged(i, value);
    }
    if (_hasLatencyTailInputs)
        return;
    bool inSamples = false;
    if (Parameter* unit = getParameter(kUnitParameter); unit && unit->getValue(inSamples))
        _sizesInSamples = inSamples;
    if (host) {
        host->latencyChanged(toMilliseconds(valueOf(getParameter(kLatencyParameter)), _sizesInSamples));
        host->tailChanged(toMilliseconds(valueOf(getParameter(kTailParameter)), _sizesInSamples));
    }
}

void PluginDevice::addLink(std::int32_t id, Parameter* target) {
    ParameterSource::addLink(id, target);
    if (id < 0 || id >= kHostParameterCount || !target || !target->getOwner())
        return;
    Parameter* companion = getParameter(id + kHostParameterCount);
    if (!companion)
        return;
    // The companion follows the linked parameter, whoever moves it.
    target->getOwner()->addLink(target->getId(), companion);
    setParameter(companion, target);
    fireParameterUpdate(companion, true);
}

void PluginDevice::removeLink(std::int32_t id, Parameter* target) {
    ParameterSource::removeLink(id, target);
    if (id < 0 || id >= kHostParameterCount || !target || !target->getOwner())
        return;
    if (Parameter* companion = getParameter(id + kHostParameterCount))
        target->getOwner()->removeLink(target->getId(), companion);
}

void PluginDevice::fireParameterUpdateQueued(Parameter* parameter, ParameterList& reached) {
    if (!parameter)
        return;
    const std::int32_t id = parameter->getId();
    if (id < kHostParameterCount || id >= 2 * kHostParameterCount) {
        ParameterSource::fireParameterUpdateQueued(parameter, reached);
        return;
    }
    // No echo of a change the host made itself, or one that started here.
    if (_settingFromHost && id == _hostParameterBeingSet + kHostParameterCount)
        return;
    if (!reached.empty() && reached.front() && reached.front()->getOwner() == this)
        return;
    reached.push_back(parameter);
}

} // namespace kestro
