// Cables inside a group. A cable is a LinkInfo record in the group's list,
// kept as the caller gave it, and an InputConnection in the listening
// module with the cable counted on both ports. The group's own UID stands
// for its inputs as producer and its outputs as listener; such a cable is
// made on the connectors, under their UIDs.

#include "engine/group/VorbelGroup.h"
#include "engine/instance/GraphLockOwner.h"
#include "platform/log/TraceLog.h"

#include <algorithm>

namespace kestro {

namespace {

std::size_t portCount(Vorbel* module, int direction) {
    return module ? module->getChannels(direction).size() : 0;
}

bool hasMatchingConnection(Vorbel* listener, const LinkInfo& link) {
    for (const InputConnection& c : listener->getConnections())
        if (static_cast<std::int64_t>(c.input->channelId) == link.listenerChannel &&
            static_cast<std::int64_t>(c.sourceOutput->channelId) == link.producerChannel &&
            c.source->getUID() == link.producerId)
            return true;
    return false;
}

} // namespace

bool VorbelGroup::linkVorbels(const LinkInfo& link, bool lockGraph) {
    if (std::find(links.begin(), links.end(), link) != links.end()) {
        TraceLog::error("linkVorbels - link already exist");
        return false;
    }
    GraphLockOwner* owner = graphLockOwner();
    if (!owner)
        TraceLog::error("linkVorbels - no instance!");

    const std::string& self = getUID();
    Vorbel* producer = nullptr;
    Vorbel* listener = nullptr;
    int kase = 0;
    if (link.listenerId == self) {
        listener = outputConnector.get();
        if (link.producerId == self) {
            producer = inputConnector.get();
            kase = 1;
        } else {
            kase = 2;
            producer = findVorbelByUID(link.producerId);
            if (!producer) {
                TraceLog::error("linkVorbels - no callee");
                return false;
            }
            // A module of another group would leave a cable here that its own
            // group never removes before deleting it.
            if (findChild(link.producerId) != producer) {
                TraceLog::error("attempted to link something outside of this to this?!");
                return false;
            }
        }
    } else {
        listener = findChild(link.listenerId);
        if (!listener)
            return false;
        if (link.producerId == self) {
            producer = inputConnector.get();
            kase = 3;
        } else {
            producer = findChild(link.producerId);
            if (!producer) {
                TraceLog::error("linkVorbels - no callee");
                return false;
            }
            kase = 4;
        }
    }

    // A side of the group without ports has no connector: no channel there.
    const std::size_t inputsThere = portCount(listener, DirectionInput);
    const std::size_t outputsThere = portCount(producer, DirectionOutput);
    if (static_cast<std::uint32_t>(link.listenerChannel) >= inputsThere ||
        static_cast<std::uint32_t>(link.producerChannel) >= outputsThere) {
        TraceLog::errorf("linkVorbels - invalid channel index %d", kase);
        TraceLog::error("src: " + link.producerId + " dst: " + link.listenerId);
        TraceLog::errorf("src: %dvs %lld", link.producerChannel, static_cast<long long>(outputsThere) - 1);
        TraceLog::errorf("dst: %dvs %lld", link.listenerChannel, static_cast<long long>(inputsThere) - 1);
        return false;
    }
    const PortKind inKind = listener->getChannels(DirectionInput)[static_cast<std::size_t>(link.listenerChannel)].kind;
    const PortKind outKind =
        producer->getChannels(DirectionOutput)[static_cast<std::size_t>(link.producerChannel)].kind;
    if (inKind != outKind) {
        TraceLog::errorf("linkVorbels - non-matching channel types %d", kase);
        TraceLog::errorf("src: %d dst: %d", static_cast<int>(outKind), static_cast<int>(inKind));
        return false;
    }

    // Changing the cable without the lock could meet a block in progress:
    // without it nothing is changed.
    const bool locked = lockGraph && owner;
    if (locked && !owner->GraphLock()) {
        TraceLog::errorf("linkVorbels mutex lock failed %d", kase);
        return false;
    }
    LinkInfo translated = link;
    if (producer == inputConnector.get())
        translated.producerId = producer->getUID();
    if (listener == outputConnector.get())
        translated.listenerId = listener->getUID();
    listener->addInputConnection(producer, translated);
    listener->channelConnectionOperation(DirectionInput, static_cast<std::uint32_t>(link.listenerChannel),
                                         ConnectionAdded);
    producer->channelConnectionOperation(DirectionOutput, static_cast<std::uint32_t>(link.producerChannel),
                                         ConnectionAdded);
    if (locked)
        owner->GraphUnlock();
    links.push_back(link);
    return true;
}

void VorbelGroup::unlinkVorbels(const LinkInfo& link, bool lockGraph) {
    GraphLockOwner* owner = graphLockOwner();
    Vorbel* listener = findVorbelByUID(link.listenerId);
    Vorbel* producer = findVorbelByUID(link.producerId);

    Vorbel* listenerEnd = nullptr;
    Vorbel* producerEnd = nullptr;
    bool lock = lockGraph;
    int kase = 0;
    if (listener == this && producer == this) {
        kase = 1;
        listenerEnd = outputConnector.get();
        producerEnd = inputConnector.get();
    } else if (listener == this) {
        kase = 2;
        listenerEnd = outputConnector.get();
        producerEnd = producer;
    } else if (producer == this) {
        kase = 3;
        producerEnd = inputConnector.get();
        listenerEnd = listener;
    } else {
        kase = 4;
        if (!listener || !producer)
            return;
        listenerEnd = listener;
        producerEnd = producer;
    }
    // A sink gathers its inputs on its own at the end of a block, so a cable
    // into one is always changed under the lock.
    if ((kase == 3 || kase == 4) && listenerEnd && listenerEnd->getChannels(DirectionOutput).empty())
        lock = true;

    if (listenerEnd && producerEnd) {
        LinkInfo translated = link;
        if (producerEnd == inputConnector.get())
            translated.producerId = producerEnd->getUID();
        if (listenerEnd == outputConnector.get())
            translated.listenerId = listenerEnd->getUID();
        const bool attempted = lock && owner;
        const bool locked = attempted && owner->GraphLock();
        // The counts follow only a cable that was there; a record without
        // one must not take the count of another cable on the same port.
        const bool present = hasMatchingConnection(listenerEnd, translated);
        listenerEnd->removeInputConnection(translated);
        if (present) {
            listenerEnd->channelConnectionOperation(DirectionInput, static_cast<std::uint32_t>(link.listenerChannel),
                                                    ConnectionRemoved);
            producerEnd->channelConnectionOperation(DirectionOutput,
                                                    static_cast<std::uint32_t>(link.producerChannel),
                                                    ConnectionRemoved);
        }
        if (locked)
            owner->GraphUnlock();
        else if (attempted)
            TraceLog::errorf("unlinkVorbels mutex lock failed %d", kase);
    }

    const auto it = std::find(links.begin(), links.end(), link);
    if (it != links.end())
        links.erase(it);
}

void VorbelGroup::deactivateChild(Vorbel& child) {
    GraphLockOwner* owner = graphLockOwner();
    // A block between the two steps would let through notes nobody ends.
    const bool locked = owner && owner->GraphLock();
    if (owner && !locked) {
        // The listeners' rooms are the render thread's while it may run.
        TraceLog::error("deactivateChild mutex lock failed");
        deactivating = &child;
        child.setActive(false);
        deactivating = nullptr;
        return;
    }
    for (const LinkInfo& link : links) {
        if (link.producerId != child.getUID())
            continue;
        Vorbel* listener = link.listenerId == getUID() ? outputConnector.get() : findChild(link.listenerId);
        if (listener)
            listener->keepCableEndsFrom(child);
    }
    deactivating = &child;
    child.setActive(false);
    deactivating = nullptr;
    if (locked)
        owner->GraphUnlock();
}

} // namespace kestro
