// The MIDI driver's set-up reports reach the device manager through the
// instance registered first, as device events 18, 19 and 20.

#include "engine/device/DeviceManager.h"
#include "engine/midi/MIDIDriver.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"
#include "tests/fixtures/InstanceFixture.h"

namespace kestro::test {
namespace {

class MIDIDriverEvents : public InstanceFixture {
protected:
    void TearDown() override {
        // The driver closes before the MIDI system is released because closing takes its own ports
        // away from the backend, which must still be there.
        InstanceFixture::TearDown();
        ::kestro::MIDIDriver::close();
        MIDISystem::release();
    }
    static VirtualMIDIBackend& midi() { return MIDISystem::virtualBackend(); }
};

TEST_F(MIDIDriverEvents, AddedRenamedAndRemovedEndpointsChangeTheDeviceList) {
    makeInitialised();
    DeviceManager& manager = DeviceManager::instance();
    manager.enumerateDevices();
    const std::int32_t port = midi().createEndpoint("Drums", true, false, "usb");
    // The report of a new endpoint waits as a posted event until the instance idles, so each
    // change to the endpoint is followed by an idle call before the manager is asked.
    instance->OnIdle(0);
    ASSERT_NE(manager.getMIDIDevice(port), nullptr);
    EXPECT_EQ(manager.getMIDIDevice(port)->displayName, "Drums");
    midi().renameEndpoint(port, "Pads");
    instance->OnIdle(0);
    EXPECT_EQ(manager.getMIDIDevice(port)->displayName, "Pads");
    // The driver's table keeps the name it was told first.
    MIDIDeviceInfo info;
    ASSERT_TRUE(::kestro::MIDIDriver::findDevice(port, info));
    EXPECT_EQ(info.name, "Drums");
    midi().removeEndpoint(port);
    instance->OnIdle(0);
    EXPECT_EQ(manager.getMIDIDevice(port), nullptr);
}

TEST_F(MIDIDriverEvents, NothingIsPostedWhileNoInstanceIsRegistered) {
    // Listing the devices before the endpoint exists leaves a posted event as the manager's one
    // way to learn of the port. With no instance to carry it, the manager's list stays as it was,
    // while the driver's own table still gains the entry.
    DeviceManager::instance().enumerateDevices();
    const std::int32_t port = midi().createEndpoint("Drums", true, false, "usb");
    EXPECT_EQ(DeviceManager::instance().getMIDIDevice(port), nullptr);
    MIDIDeviceInfo info;
    EXPECT_TRUE(::kestro::MIDIDriver::findDevice(port, info));
}

} // namespace
} // namespace kestro::test
