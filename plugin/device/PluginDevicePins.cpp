// Port rebuild after the host's channel counts changed. The device's ports
// are rebuilt from the instance's current host counts; cables that ended at
// the device are taken out first (their records point into the old port
// lists) and made again when a port of the same kind and the same index
// within its kind still exists.

#include "plugin/device/PluginDevice.h"

#include "engine/group/VorbelGroup.h"
#include "engine/instance/GraphLockOwner.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/log/TraceLog.h"

namespace kestro {

namespace {

// The new port number of the old port `channel`, or false when it is gone.
bool renumber(const std::vector<ChannelInfo>& before, const std::vector<ChannelInfo>& after,
              std::int32_t& channel) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= before.size())
        return false;
    const ChannelInfo& old = before[static_cast<std::size_t>(channel)];
    for (const ChannelInfo& port : after) {
        if (port.kind == old.kind && port.indexInKind == old.indexInKind) {
            channel = static_cast<std::int32_t>(port.channelId);
            return true;
        }
    }
    return false;
}

std::uint32_t pinCount(std::int32_t n) { return n > 0 ? static_cast<std::uint32_t>(n) : 0u; }

} // namespace

void PluginDevice::rebuildPins() {
    VorbelGroup* parent = getParentGroup();
    std::vector<LinkInfo> links;
    if (parent) {
        collectLinksOf(parent->getLinks(), getUID(), links);
        for (const LinkInfo& link : links)
            parent->unlinkVorbels(link, true);
    }
    const std::vector<ChannelInfo> oldInputs = inputs;
    const std::vector<ChannelInfo> oldOutputs = outputs;
    buildPins();
    if (!parent)
        return;
    const std::string& self = getUID();
    for (LinkInfo link : links) {
        bool kept = true;
        if (link.producerId == self)
            kept = renumber(oldOutputs, outputs, link.producerChannel);
        if (kept && link.listenerId == self)
            kept = renumber(oldInputs, inputs, link.listenerChannel);
        if (kept)
            parent->linkVorbels(link, true);
        else
            TraceLog::infof("PluginDevice %s: cable %s:%d -> %s:%d dropped, its port is gone", self.c_str(),
                            link.producerId.c_str(), static_cast<int>(link.producerChannel),
                            link.listenerId.c_str(), static_cast<int>(link.listenerChannel));
    }
}

void PluginDevice::buildPins() {
    GraphLockOwner* graph = dynamic_cast<GraphLockOwner*>(getContext());
    if (graph && !graph->GraphLock()) {
        TraceLog::errorf("PluginDevice %s: graph lock refused, pins not rebuilt", getUID().c_str());
        return;
    }
    if (_inst) {
        _hostAudioIns = pinCount(_inst->hostAudioInputs);
        _hostAudioOuts = pinCount(_inst->hostAudioOutputs);
        midiInCount = pinCount(_inst->hostMIDIOutputs);
        midiOutCount = pinCount(_inst->hostMIDIInputs);
    }
    _hostMIDIRooms.resize(midiInCount);
    _numAudioOuts = _hostAudioIns;
    _numAudioIns = _hostAudioOuts;
    sampleInCount = _numAudioIns + (_hasLatencyTailInputs ? 2u : 0u);
    sampleOutCount = _numAudioOuts;
    freeChannels();
    createChannels();
    allocateBlockBuffers();
    if (graph)
        graph->GraphUnlock();
}

} // namespace kestro
