/*
 * Checks the factory that offers the devices of a ReWire list as modules, using a list held in
 * memory. The factory reads names, flags and channel counts from the list, adds the stored
 * preferences, and has the list make a module from the resulting setup. Taking a device marks it
 * busy and the module's destructor marks it free again, so that flag is the state both sides
 * share, and the list must outlive its modules.
 */
#include "engine/factory/ReWireDeviceFactory.h"

#include "engine/config/Config.h"
#include "engine/factory/ReWireDeviceList.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/FactoryFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace re_wire_device_factory_test {

// Declared ahead because the two classes need each other: the module keeps a reference to the
// list, and the list creates the module.
class FakeReWireList;

class TestReWireDevice : public test::NamedTestModule {
public:
    TestReWireDevice(const ReWireDeviceSetup& s, FakeReWireList& list);
    ~TestReWireDevice() override;
    ReWireDeviceSetup setup;

private:
    FakeReWireList& list_;
};

// The ReWire manager's list: three devices, the last one the system's own.
class FakeReWireList : public ReWireDeviceList {
public:
    struct Device {
        std::string name;
        bool listed;
        std::int32_t channels;
        bool free = true;
        Vorbel* module = nullptr;
    };

    std::int32_t getDeviceCount() override { return static_cast<std::int32_t>(devices.size()); }
    std::string getDeviceName(std::int32_t i) override { return devices[i].name; }
    bool isListed(std::int32_t i) override { return devices[i].listed; }
    bool isFree(std::int32_t i) override { return devices[i].free; }
    std::int32_t getAudioChannelCount(std::int32_t i) override { return devices[i].channels; }
    Vorbel* newDeviceModule(const ReWireDeviceSetup& setup) override { return new TestReWireDevice(setup, *this); }
    void takeDevice(std::int32_t i, Vorbel* module) override {
        devices[i].module = module;
        devices[i].free = false;
    }

    // The names are deliberately not in alphabetical order, so the listing test can tell a sorted
    // result from a copied one.
    std::vector<Device> devices{{"Drums", true, 8}, {"Bass", true, 2}, {"Kestro Vorbel Device", false, 2}};
};

TestReWireDevice::TestReWireDevice(const ReWireDeviceSetup& s, FakeReWireList& list)
    : NamedTestModule(s.typeId, s.typeId), setup(s), list_(list) {
    capabilities = s.capabilities;
}

// Only the flag is reset. The device's module pointer keeps its old address, so it means something
// only while the device is not free.
TestReWireDevice::~TestReWireDevice() { list_.devices[static_cast<std::size_t>(setup.deviceIndex)].free = true; }

class ReWireDeviceFactoryTest : public test::FactoryFixture {
protected:
    void SetUp() override {
        FactoryFixture::SetUp();
        ReWireDeviceFactory::setDeviceList(&list);
    }
    VorbelFactory& factory() { return *buildFactory().getSubFactory(FactorySlot::ReWireDevice); }
    std::unique_ptr<TestReWireDevice> create(const std::string& typeId) {
        return std::unique_ptr<TestReWireDevice>(dynamic_cast<TestReWireDevice*>(factory().create(&context, typeId)));
    }

    FakeReWireList list;
};

TEST_F(ReWireDeviceFactoryTest, ListedDevicesAreOfferedByTheirNames) {
    std::vector<VorbelInfo> entries;
    factory().getList(entries);
    // Two of three devices appear, sorted by name: Bass comes before Drums although the list holds
    // Drums first. The unlisted device cannot be created by name either.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].typeId, "Bass");
    EXPECT_EQ(entries[0].displayName, "Bass");
    EXPECT_EQ(entries[0].path, "ReWire Devices\tBass");
    EXPECT_EQ(entries[1].typeId, "Drums");
    EXPECT_EQ(factory().create(&context, "Kestro Vorbel Device"), nullptr);

    // Without a ReWire manager the slot stays empty.
    Factory::release();
    ReWireDeviceFactory::setDeviceList(nullptr);
    entries.clear();
    // The factory is fetched again here, because a reference obtained before the release must not
    // be used after it.
    factory().getList(entries);
    EXPECT_TRUE(entries.empty());
}

TEST_F(ReWireDeviceFactoryTest, TheModuleTakesItsDeviceAndItsSettings) {
    std::unique_ptr<TestReWireDevice> drums = create("Drums");
    ASSERT_NE(drums, nullptr);
    EXPECT_EQ(drums->getTypeId(), "Drums");
    EXPECT_EQ(drums->setup.deviceIndex, 0);
    // The default is the device's own channel count, which is 8 for Drums.
    EXPECT_EQ(drums->setup.audioOutputs, 8u);  // defaults
    EXPECT_EQ(drums->setup.midiChannels, 2u);
    EXPECT_TRUE(drums->setup.autoLaunch);
    EXPECT_EQ(drums->getCapabilities(), CapSyncSource | CapSyncFollower);
    EXPECT_EQ(drums->getContext(), &context);
    EXPECT_EQ(list.devices[0].module, drums.get());
    Parameter* info = drums->getParameter(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getName(), "MIDI Info");
    EXPECT_EQ(info->getGuiKind(), GuiTextArea);
    EXPECT_FALSE(info->isExported());
    EXPECT_TRUE(info->getFlagB());

    // One module per device at a time.
    EXPECT_EQ(create("Drums"), nullptr);
    // The destructor marks Drums free, so the next attempt succeeds. That module is a temporary
    // and dies with its statement, so "drums" fails because of its case and not because the device
    // is busy.
    drums.reset();
    EXPECT_NE(create("Drums"), nullptr);
    EXPECT_EQ(create("drums"), nullptr);
}

TEST_F(ReWireDeviceFactoryTest, OutOfRangeSettingsAreCorrected) {
    struct Case {
        const char* field;
        std::int32_t stored;
        std::uint32_t audio;
        std::uint32_t midi;
        bool launch;
    };
    // Each row stores one setting and leaves the others at their defaults. Audio counts of 0, -3
    // and 9 fall back to the device's 8 channels. MIDI counts outside 0 to 256 become 0 rather
    // than the default 2, so 257 and -1 both give 0. For the launch flag only 1 means true; a
    // stored 2 counts as off.
    const Case cases[] = {
        {"AudioChannels", 4, 4, 2, true},   {"AudioChannels", 8, 8, 2, true},
        {"AudioChannels", 0, 8, 2, true},   {"AudioChannels", -3, 8, 2, true},
        {"AudioChannels", 9, 8, 2, true},   {"MIDIChannels", 256, 8, 256, true},
        {"MIDIChannels", 0, 8, 0, true},    {"MIDIChannels", 257, 8, 0, true},
        {"MIDIChannels", -1, 8, 0, true},   {"AutoLaunch", 0, 8, 2, false},
        {"AutoLaunch", 2, 8, 2, false},     {"AutoLaunch", 1, 8, 2, true},
    };
    for (const Case& c : cases) {
        // Without the reset, a value stored by an earlier row would still apply. The module made
        // below goes at the end of the round, leaving Drums free for the next.
        Preferences::resetForTests();
        writeConfigInt(std::string("ReWireDevices.Drums.") + c.field, c.stored);
        std::unique_ptr<TestReWireDevice> drums = create("Drums");
        ASSERT_NE(drums, nullptr);
        EXPECT_EQ(drums->setup.audioOutputs, c.audio) << c.field << "=" << c.stored;
        EXPECT_EQ(drums->setup.midiChannels, c.midi) << c.field << "=" << c.stored;
        EXPECT_EQ(drums->setup.autoLaunch, c.launch) << c.field << "=" << c.stored;
    }
}

} // namespace re_wire_device_factory_test
} // namespace kestro
