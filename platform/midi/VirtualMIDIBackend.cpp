/*
 * Keeps MIDI endpoints in a table and hands packets straight to the receivers connected to them.
 * Each endpoint has two receiver lists: one fed by what leaves it as a source, one by what is sent
 * to it as a destination. Connecting, sending and emitting look the endpoint up and do their work
 * under the one recursive table lock. Creating, removing and renaming change the table under that
 * lock and release it before telling the setup listeners. The own-port calls are thin forms of the
 * endpoint calls.
 */
#include "platform/midi/VirtualMIDIBackend.h"

#include "platform/midi/MIDIPacketReceiver.h"
#include "platform/midi/MIDISetupListener.h"

namespace kestro {

// Walks the endpoint's own list, not a copy, so the caller must hold the lock that keeps other
// threads from changing it meanwhile. Receivers run one after another in list order, and a slow
// one delays the sender.
void VirtualMIDIBackend::deliver(const std::vector<MIDIPacketReceiver*>& receivers, std::int32_t index,
                                 const std::uint8_t* bytes, std::size_t count, std::uint64_t timeStampNanos) {
    for (MIDIPacketReceiver* r : receivers)
        r->receivePacket(index, bytes, count, timeStampNanos);
}

bool VirtualMIDIBackend::connectSource(std::int32_t source, MIDIPacketReceiver* receiver) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Endpoint* endpoint = findLocked(source);
    return endpoint && endpoint->info.isSource && addOnce(endpoint->fromSource, receiver);
}

// No isSource check is needed: connectSource, which fills this list, already demands one.
bool VirtualMIDIBackend::disconnectSource(std::int32_t source, MIDIPacketReceiver* receiver) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Endpoint* endpoint = findLocked(source);
    return endpoint && removeOne(endpoint->fromSource, receiver);
}

bool VirtualMIDIBackend::listenToDestination(std::int32_t destination, MIDIPacketReceiver* receiver) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Endpoint* endpoint = findLocked(destination);
    return endpoint && endpoint->info.isDestination && addOnce(endpoint->toDestination, receiver);
}

bool VirtualMIDIBackend::stopListening(std::int32_t destination, MIDIPacketReceiver* receiver) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Endpoint* endpoint = findLocked(destination);
    return endpoint && removeOne(endpoint->toDestination, receiver);
}

// False only for an unknown index or an endpoint that is no destination; a destination nobody
// listens to still answers true.
bool VirtualMIDIBackend::send(std::int32_t destination, const std::uint8_t* bytes, std::size_t count,
                              std::uint64_t timeStampNanos) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Endpoint* endpoint = findLocked(destination);
    if (!endpoint || !endpoint->info.isDestination)
        return false;
    deliver(endpoint->toDestination, destination, bytes, count, timeStampNanos);
    // A loopback passes the same bytes on to the receivers connected to its source side, after the
    // listeners of its destination side. Both groups see the same index, as it is one endpoint.
    if (endpoint->info.isSource)
        deliver(endpoint->fromSource, destination, bytes, count, timeStampNanos);
    return true;
}

// Reaches only the source side: for a loopback, those listening to its destination hear nothing of
// an emit, unlike with send().
bool VirtualMIDIBackend::emit(std::int32_t source, const std::uint8_t* bytes, std::size_t count,
                              std::uint64_t timeStampNanos) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Endpoint* endpoint = findLocked(source);
    if (!endpoint || !endpoint->info.isSource)
        return false;
    deliver(endpoint->fromSource, source, bytes, count, timeStampNanos);
    return true;
}

std::int32_t VirtualMIDIBackend::createEndpoint(const std::string& name, bool isSource, bool isDestination,
                                                const std::string& interfaceName, bool working) {
    MIDIEndpointInfo info;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Reading and raising the counter under one lock keeps two threads creating endpoints at
        // once from getting the same index.
        info.index = nextIndex_++;
        info.interfaceName = interfaceName;
        info.name = name;
        info.isSource = isSource;
        info.isDestination = isDestination;
        info.working = working;
        endpoints_[info.index].info = info;
    }
    // The local info is still valid here without the lock, even if another thread has already
    // removed the endpoint.
    for (MIDISetupListener* l : listenersCopy())
        l->endpointAdded(info);
    return info.index;
}

bool VirtualMIDIBackend::removeEndpoint(std::int32_t index) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Erasing the entry drops both receiver lists with it, but the receivers themselves are
        // plain pointers and are not deleted. A second removal of the same index stops here, so
        // listeners hear of it once.
        if (endpoints_.erase(index) == 0)
            return false;
    }
    for (MIDISetupListener* l : listenersCopy())
        l->endpointRemoved(index);
    return true;
}

bool VirtualMIDIBackend::renameEndpoint(std::int32_t index, const std::string& name) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        Endpoint* endpoint = findLocked(index);
        if (!endpoint)
            return false;
        endpoint->info.name = name;
    }
    for (MIDISetupListener* l : listenersCopy())
        l->endpointRenamed(index, name);
    return true;
}

void VirtualMIDIBackend::setClientName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    clientName_ = name;
}

std::string VirtualMIDIBackend::getClientName() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return clientName_;
}

// An input of the system is a source here: what a peer emits into it
// reaches the modules connected to it; an output is a destination a peer
// listens to.
std::int32_t VirtualMIDIBackend::createOwnPort(const std::string& name, bool input) {
    // Exactly one of the two flags is set, so an own port is not a loopback: input true gives a
    // source, false a destination.
    return createEndpoint(name, input, !input, kVirtualInterface);
}

bool VirtualMIDIBackend::renameOwnPort(std::int32_t index, const std::string& name) {
    return renameEndpoint(index, name);
}

bool VirtualMIDIBackend::removeOwnPort(std::int32_t index) { return removeEndpoint(index); }

MIDIBackend::UniqueIdAnswer VirtualMIDIBackend::setUniqueId(std::int32_t index, std::int32_t uniqueId) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Endpoint* endpoint = findLocked(index);
    if (!endpoint)
        return UniqueIdAnswer::Unsupported;
    // The endpoint itself is skipped, so giving it the id it already holds answers Set. The
    // hasUniqueId test keeps the unset field of other endpoints from counting as a held id. If
    // endpoint 1 holds 500, asking 500 for endpoint 2 answers Taken and leaves endpoint 2 as it
    // was.
    for (const auto& [other, held] : endpoints_)
        if (other != index && held.info.hasUniqueId && held.info.uniqueId == uniqueId)
            return UniqueIdAnswer::Taken;
    endpoint->info.hasUniqueId = true;
    endpoint->info.uniqueId = uniqueId;
    return UniqueIdAnswer::Set;
}

} // namespace kestro
