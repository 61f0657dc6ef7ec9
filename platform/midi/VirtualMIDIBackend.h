#pragma once

#include "platform/midi/MIDIEndpointTable.h"

#include <string>
#include <vector>

namespace kestro {

// One endpoint of the virtual backend with its connections.
struct VirtualMIDIEndpoint {
    MIDIEndpointInfo info;
    std::vector<MIDIPacketReceiver*> fromSource;     // connected to the source
    std::vector<MIDIPacketReceiver*> toDestination;  // playing the destination's device
};

// MIDI endpoints that live inside the process. Whoever plays a device makes
// its endpoints here: a source it sends from with emit(), a destination whose
// packets it receives through listenToDestination(). An endpoint that is both
// a source and a destination is a loopback: what is sent to it comes out of
// it, like a bus.
//
// Packets are delivered synchronously, on the sender's thread, under the
// table lock (see MIDIPacketReceiver).
class VirtualMIDIBackend : public MIDIEndpointTable<VirtualMIDIEndpoint> {
public:
    static constexpr const char* kVirtualInterface = "virtual";

    VirtualMIDIBackend() = default;
    ~VirtualMIDIBackend() override = default;
    VirtualMIDIBackend(const VirtualMIDIBackend&) = delete;
    VirtualMIDIBackend& operator=(const VirtualMIDIBackend&) = delete;

    const char* getName() const override { return "virtual"; }
    bool connectSource(std::int32_t source, MIDIPacketReceiver* receiver) override;
    bool disconnectSource(std::int32_t source, MIDIPacketReceiver* receiver) override;
    bool send(std::int32_t destination, const std::uint8_t* bytes, std::size_t count,
              std::uint64_t timeStampNanos) override;
    void setClientName(const std::string& name) override;
    std::int32_t createOwnPort(const std::string& name, bool input) override;
    bool renameOwnPort(std::int32_t index, const std::string& name) override;
    bool removeOwnPort(std::int32_t index) override;
    // Any endpoint may get one; an id another endpoint holds is Taken.
    UniqueIdAnswer setUniqueId(std::int32_t index, std::int32_t uniqueId) override;
    std::string getClientName();

    // --- the device side -----------------------------------------------------------------
    // A new endpoint; answers its index. Listeners hear endpointAdded.
    std::int32_t createEndpoint(const std::string& name, bool isSource, bool isDestination,
                                const std::string& interfaceName = kVirtualInterface, bool working = true);
    // Drops the endpoint and its connections; listeners hear endpointRemoved.
    // False for an unknown index.
    bool removeEndpoint(std::int32_t index);
    // Listeners hear endpointRenamed. False for an unknown index.
    bool renameEndpoint(std::int32_t index, const std::string& name);
    // Sends bytes out of a source to its connected receivers. False for an
    // index that is no source.
    bool emit(std::int32_t source, const std::uint8_t* bytes, std::size_t count, std::uint64_t timeStampNanos);
    // The receiver gets what is sent to the destination. Same answers as
    // connectSource.
    bool listenToDestination(std::int32_t destination, MIDIPacketReceiver* receiver);
    bool stopListening(std::int32_t destination, MIDIPacketReceiver* receiver);

private:
    static void deliver(const std::vector<MIDIPacketReceiver*>& receivers, std::int32_t index,
                        const std::uint8_t* bytes, std::size_t count, std::uint64_t timeStampNanos);

    std::string clientName_;  // under mutex_
};

} // namespace kestro
