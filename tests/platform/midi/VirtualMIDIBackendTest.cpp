#include "platform/midi/MIDIPacketReceiver.h"
#include "platform/midi/MIDISetupListener.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace virtual_midi_backend_test {

struct Packet {
    std::int32_t endpoint;
    std::vector<std::uint8_t> bytes;
    std::uint64_t time;
    bool operator==(const Packet&) const = default;
};

class PacketLog : public MIDIPacketReceiver {
public:
    void receivePacket(std::int32_t endpoint, const std::uint8_t* bytes, std::size_t count,
                       std::uint64_t time) override {
        packets.push_back({endpoint, std::vector<std::uint8_t>(bytes, bytes + count), time});
    }
    std::vector<Packet> packets;
};

class SetupLog : public MIDISetupListener {
public:
    void endpointAdded(const MIDIEndpointInfo& e) override { calls.push_back("added " + std::to_string(e.index) + " " + e.name); }
    void endpointRemoved(std::int32_t index) override { calls.push_back("removed " + std::to_string(index)); }
    void endpointRenamed(std::int32_t index, const std::string& name) override {
        calls.push_back("renamed " + std::to_string(index) + " " + name);
    }
    std::vector<std::string> calls;
};

const std::vector<std::uint8_t> kNoteOn{0x90, 60, 100};

TEST(VirtualMIDIBackend, EndpointsAreListedInIndexOrderWithWhatTheyWereMadeWith) {
    VirtualMIDIBackend backend;
    EXPECT_EQ(backend.createEndpoint("Keys", true, false, "usb"), 0);
    EXPECT_EQ(backend.createEndpoint("Synth", false, true), 1);
    EXPECT_EQ(backend.createEndpoint("Broken", true, false, "usb", false), 2);

    std::vector<MIDIEndpointInfo> all;
    backend.getEndpoints(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "Keys");
    EXPECT_EQ(all[0].interfaceName, "usb");
    EXPECT_TRUE(all[0].isSource);
    EXPECT_FALSE(all[0].isDestination);
    EXPECT_EQ(all[1].interfaceName, "virtual");
    EXPECT_TRUE(all[1].isDestination);
    EXPECT_FALSE(all[2].working);

    // Indices are never reused.
    EXPECT_TRUE(backend.removeEndpoint(0));
    EXPECT_FALSE(backend.removeEndpoint(0));
    EXPECT_EQ(backend.createEndpoint("Keys", true, false), 3);
    MIDIEndpointInfo info;
    EXPECT_FALSE(backend.getEndpoint(0, info));
    ASSERT_TRUE(backend.getEndpoint(3, info));
    EXPECT_EQ(info.name, "Keys");
}

TEST(VirtualMIDIBackend, SetupListenersHearEveryChangeOnce) {
    VirtualMIDIBackend backend;
    SetupLog first, second;
    EXPECT_TRUE(backend.addSetupListener(&first));
    EXPECT_FALSE(backend.addSetupListener(&first));
    EXPECT_FALSE(backend.addSetupListener(nullptr));
    backend.addSetupListener(&second);

    const std::int32_t port = backend.createEndpoint("Port", true, false);
    EXPECT_TRUE(backend.renameEndpoint(port, "Keys"));
    EXPECT_FALSE(backend.renameEndpoint(99, "x"));
    EXPECT_TRUE(backend.removeSetupListener(&second));
    EXPECT_FALSE(backend.removeSetupListener(&second));
    backend.removeEndpoint(port);

    EXPECT_EQ(first.calls, (std::vector<std::string>{"added 0 Port", "renamed 0 Keys", "removed 0"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"added 0 Port", "renamed 0 Keys"}));
    MIDIEndpointInfo info;
    EXPECT_FALSE(backend.getEndpoint(port, info));
}

TEST(VirtualMIDIBackend, PacketsTravelFromSourcesAndToDestinations) {
    VirtualMIDIBackend backend;
    const std::int32_t keys = backend.createEndpoint("Keys", true, false);
    const std::int32_t synth = backend.createEndpoint("Synth", false, true);
    PacketLog input, device;

    EXPECT_TRUE(backend.connectSource(keys, &input));
    EXPECT_FALSE(backend.connectSource(keys, &input));   // once
    EXPECT_FALSE(backend.connectSource(synth, &input));  // no source
    EXPECT_TRUE(backend.listenToDestination(synth, &device));
    EXPECT_FALSE(backend.listenToDestination(keys, &device));

    EXPECT_TRUE(backend.emit(keys, kNoteOn.data(), kNoteOn.size(), 7));
    EXPECT_FALSE(backend.emit(synth, kNoteOn.data(), kNoteOn.size(), 0));
    EXPECT_TRUE(backend.send(synth, kNoteOn.data(), 2, 9));
    EXPECT_FALSE(backend.send(keys, kNoteOn.data(), kNoteOn.size(), 0));
    EXPECT_EQ(input.packets, (std::vector<Packet>{{keys, kNoteOn, 7}}));
    EXPECT_EQ(device.packets, (std::vector<Packet>{{synth, {0x90, 60}, 9}}));

    // Disconnected receivers and removed endpoints get nothing more.
    EXPECT_TRUE(backend.disconnectSource(keys, &input));
    EXPECT_FALSE(backend.disconnectSource(keys, &input));
    backend.emit(keys, kNoteOn.data(), kNoteOn.size(), 0);
    EXPECT_EQ(input.packets.size(), 1u);
    backend.removeEndpoint(synth);
    EXPECT_FALSE(backend.send(synth, kNoteOn.data(), kNoteOn.size(), 0));
    EXPECT_EQ(device.packets.size(), 1u);
}

TEST(VirtualMIDIBackend, AnEndpointThatIsBothWaysLoopsBack) {
    VirtualMIDIBackend backend;
    const std::int32_t bus = backend.createEndpoint("Bus", true, true);
    PacketLog input;
    backend.connectSource(bus, &input);
    EXPECT_TRUE(backend.send(bus, kNoteOn.data(), kNoteOn.size(), 3));
    EXPECT_EQ(input.packets, (std::vector<Packet>{{bus, kNoteOn, 3}}));
}

TEST(MIDISystem, TheVirtualBackendIsTheEnginesUntilReleased) {
    MIDISystem::release();
    VirtualMIDIBackend& backend = MIDISystem::virtualBackend();
    EXPECT_EQ(&MIDISystem::backend(), static_cast<MIDIBackend*>(&backend));
    backend.createEndpoint("Keys", true, false);
    MIDISystem::release();
    std::vector<MIDIEndpointInfo> all;
    MIDISystem::backend().getEndpoints(all);
    EXPECT_TRUE(all.empty());
    MIDISystem::release();
}

} // namespace virtual_midi_backend_test
} // namespace kestro
