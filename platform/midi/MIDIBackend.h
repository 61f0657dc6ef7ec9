#pragma once

#include "platform/midi/MIDIEndpointInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class MIDIPacketReceiver;
class MIDISetupListener;

// One way of reaching MIDI endpoints: the in-process virtual backend, and
// later the ALSA sequencer. Endpoints are named by the indices the backend
// hands out.
//
// Every operation may be called from any thread but the render thread; they
// take the backend's table lock.
class MIDIBackend {
public:
    virtual ~MIDIBackend() = default;

    // A short name for the log ("virtual", "alsa").
    virtual const char* getName() const = 0;

    // Appends every endpoint in ascending index order.
    virtual void getEndpoints(std::vector<MIDIEndpointInfo>& out) = 0;
    // False (out untouched) for an index without an endpoint.
    virtual bool getEndpoint(std::int32_t index, MIDIEndpointInfo& out) = 0;

    // Observer list in registration order; a listener is held once. Both
    // answer whether the list changed.
    virtual bool addSetupListener(MIDISetupListener* listener) = 0;
    virtual bool removeSetupListener(MIDISetupListener* listener) = 0;

    // The receiver gets what the source sends from now on. False for an
    // index that is no source, a null receiver or one connected already.
    virtual bool connectSource(std::int32_t source, MIDIPacketReceiver* receiver) = 0;
    // Once this returns, the receiver is not called for the source again.
    virtual bool disconnectSource(std::int32_t source, MIDIPacketReceiver* receiver) = 0;

    // Sends bytes to a destination. False for an index that is no
    // destination; nothing is sent then.
    virtual bool send(std::int32_t destination, const std::uint8_t* bytes, std::size_t count,
                      std::uint64_t timeStampNanos) = 0;

    // --- the process's own ports, which other programs see -----------------------------
    // The name other programs see the process's ports under.
    virtual void setClientName(const std::string& name) = 0;
    // A port of the process, listed with the interface "virtual": input
    // true for one that other programs send into (a source of the system),
    // false for one the system sends out of (a destination). Answers its
    // index, or -1 when it cannot be made.
    virtual std::int32_t createOwnPort(const std::string& name, bool input) = 0;
    // False for an index that is no port of the process.
    virtual bool renameOwnPort(std::int32_t index, const std::string& name) = 0;
    virtual bool removeOwnPort(std::int32_t index) = 0;

    enum class UniqueIdAnswer { Set, Taken, Unsupported };
    // Taken when another endpoint holds the id already; Unsupported where
    // the backend keeps no unique ids.
    virtual UniqueIdAnswer setUniqueId(std::int32_t index, std::int32_t uniqueId) {
        (void)index;
        (void)uniqueId;
        return UniqueIdAnswer::Unsupported;
    }
};

} // namespace kestro
