/*
 * Checks the factory that makes the module through which an instance exchanges audio and MIDI with
 * its plug-in host. The fixture gives the factory a maker for its own module class, registers an
 * instance with fixed host pin counts and creates modules by type identifier. The factory passes
 * what it worked out to the maker as a setup, and the module copies that into its ports and flags
 * for the tests to read. A living module occupies its instance until its destructor releases the
 * device.
 */
#include "engine/factory/PluginDeviceFactory.h"

#include "engine/device/PluginDeviceInterface.h"
#include "engine/factory/InstantiationException.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/FactoryFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace kestro {
namespace plugin_device_factory_test {

// The plug-in shell's host-device module as far as the factory sees it: it
// applies its setup and gives its variant back when it goes.
class TestHostDevice : public Vorbel, public PluginDeviceInterface {
public:
    explicit TestHostDevice(const PluginDeviceSetup& s) : setup(s) {
        typeId = s.typeId;
        typeName = s.typeId;
        sampleInCount = s.sampleIn;
        sampleOutCount = s.sampleOut;
        midiInCount = s.midiIn;
        midiOutCount = s.midiOut;
        // The clear mask is applied before the set mask, so a bit named in both ends up set.
        capabilities = (capabilities & ~s.capabilitiesToClear) | s.capabilitiesToSet;
        if (s.noWindow)
            guiState = 2;
    }
    // Destroying the module is what frees the instance for another host device. The null device
    // then keeps the manager from calling a module that is gone.
    ~TestHostDevice() override {
        auto* instance = dynamic_cast<VorbelInstance*>(getContext());
        // The cast gives null when the context is missing or is not an engine instance, and the
        // manager may already be gone; in either case the release is skipped.
        if (instance && DeviceManager::exists()) {
            DeviceManager::instance().releaseDevice(instance, setup.deviceIndex);
            DeviceManager::instance().setPluginDevice(instance, nullptr);
        }
    }
    void process() override {}
    void onPlay() override { ++plays; }
    bool onStop() override { return true; }
    void rebuildPins() override {}

    static Vorbel* make(const PluginDeviceSetup& s) { return new TestHostDevice(s); }

    // The index must be 0 to 3, in the order audio in, audio out, MIDI in, MIDI out.
    std::uint32_t counts(int which) const {
        const std::uint32_t c[] = {sampleInCount, sampleOutCount, midiInCount, midiOutCount};
        return c[which];
    }

    PluginDeviceSetup setup;
    int plays = 0;
};

class PluginDeviceFactoryTest : public test::FactoryFixture {
protected:
    void SetUp() override {
        FactoryFixture::SetUp();
        PluginDeviceFactory::setDeviceMaker(&TestHostDevice::make);
        dm().enumerateDevices();
        addInstance(instance);
    }
    // Modules held in a test's local variables are gone by now, while the instances are members
    // and still alive, so they can be detached and unregistered before they are destroyed.
    void TearDown() override {
        for (VorbelInstance* i : registered)
            if (DeviceManager::exists() && dm().isRegistered(i)) {
                dm().setPluginDevice(i, nullptr);
                dm().unregisterInstance(i);
            }
        FactoryFixture::TearDown();
    }
    // The pin counts are set before the manager sees the instance. Its address is kept for
    // TearDown, so the instance must live until then.
    void addInstance(VorbelInstance& i) {
        // An instrument flavour: no audio in, one MIDI in, two audio out, four MIDI out.
        i.hostAudioInputs = 0;
        i.hostMIDIInputs = 1;
        i.hostAudioOutputs = 2;
        i.hostMIDIOutputs = 4;
        dm().registerInstance(&i);
        registered.push_back(&i);
    }
    PluginDeviceFactory& factory() {
        return *dynamic_cast<PluginDeviceFactory*>(Factory::get()->getSubFactory(FactorySlot::PluginDevice));
    }
    std::unique_ptr<TestHostDevice> create(VorbelInstance& i, const std::string& typeId) {
        return std::unique_ptr<TestHostDevice>(dynamic_cast<TestHostDevice*>(factory().create(&i, typeId)));
    }

    VorbelInstance instance;
    VorbelInstance other;
    std::vector<VorbelInstance*> registered;
};

TEST_F(PluginDeviceFactoryTest, TheVariantsAreListedUnderPluginDevice) {
    std::vector<VorbelInfo> list;
    factory().getList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].typeId, "SlaveDuplex_0");
    EXPECT_EQ(list[0].path, "Plugin Device\tVorbel Plugin");
    EXPECT_EQ(list[1].typeId, "SlaveDuplex_1");
    EXPECT_EQ(list[1].displayName, "Vorbel Plugin (with latency and tail time inputs)");

    PluginDeviceFactory other;
    // The first number picks the identifier's stem, and each stem counts from 0: the two 0 entries
    // become SlaveInput_0 and SlaveInput_1 although an output stands between them. The unknown 7
    // gets an empty identifier, which sorts to the front even though it was added last.
    other.addVariants({{0, "In", 2, 0}, {1, "Out", 0, 2}, {0, "In2", 2, 0}, {7, "Odd", 1, 1}});
    list.clear();
    other.getList(list);
    std::vector<std::string> ids;
    for (const auto& e : list)
        ids.push_back(e.typeId);
    EXPECT_EQ(ids, (std::vector<std::string>{"", "SlaveInput_0", "SlaveInput_1", "SlaveOutput_0"}));
    other.clear();
    list.clear();
    other.getList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(other.create(&instance, "SlaveInput_0"), nullptr);
}

TEST_F(PluginDeviceFactoryTest, TheHostsPinsBecomeTheModulesPorts) {
    std::unique_ptr<TestHostDevice> plain = create(instance, "SlaveDuplex_0");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(log.contains("PluginDeviceFactory new instance of device"));
    EXPECT_TRUE(log.contains("PluginDevice: SlaveDuplex_0 id:0 master:1 ins:0 outs:2 allocated!"));
    EXPECT_EQ(plain->getTypeId(), "SlaveDuplex_0");
    EXPECT_EQ(plain->setup.name, "Vorbel Plugin_0");
    EXPECT_EQ(plain->setup.kind, 2);
    EXPECT_EQ(plain->setup.audioOutputs, 0);
    EXPECT_EQ(plain->setup.audioInputs, 2);
    EXPECT_EQ(plain->setup.eventReserve, 32u);
    EXPECT_EQ(plain->setup.cpuOverloadThreshold, dm().getCPUOverloadThreshold());
    // Directions are mirrored, because what the host puts out is what the module takes in. The
    // host's 2 audio and 4 MIDI outputs become module inputs, and its 1 MIDI input becomes the
    // module's MIDI output. The allocation line in the log counts from the host's side, hence
    // "ins:0 outs:2".
    EXPECT_EQ(plain->counts(0), 2u);  // audio in
    EXPECT_EQ(plain->counts(1), 0u);  // audio out
    EXPECT_EQ(plain->counts(2), 4u);  // MIDI in
    EXPECT_EQ(plain->counts(3), 1u);  // MIDI out
    EXPECT_EQ(plain->getCapabilities(), CapSyncSource | CapMIDIControl | CapOffline);
    EXPECT_EQ(plain->getGuiState(), 0);
    EXPECT_EQ(plain->getContext(), &instance);
    // The device manager drives the instance through it now.
    ASSERT_TRUE(dm().setPlaying(&instance, true));
    EXPECT_EQ(plain->plays, 1);
    dm().setPlaying(&instance, false);

    struct Param {
        std::int32_t id;
        const char* name;
        std::int32_t gui;
        bool exported;
        bool saveable;
    };
    // The rows take the first and last parameter of two blocks, 0 to 511 and 512 to 1023. Names
    // show the id plus one, padded to three characters in the first block and four in the second,
    // so 0 gives "  1" and 512 gives " 513".
    const Param params[] = {
        {0, "Parameter   1", GuiSlider, true, true},       {511, "Parameter 512", GuiSlider, true, true},
        {512, "Parameter  513", GuiNone, false, false},    {1023, "Parameter 1024", GuiNone, false, false},
        {64000, "User-specified latency", GuiTextBox, false, true},
        {64001, "User-specified tail time", GuiTextBox, false, true},
        {64002, "On: in samples / Off: in ms", GuiCheckbox, true, true},
    };
    for (const Param& p : params) {
        Parameter* parameter = plain->getParameter(p.id);
        ASSERT_NE(parameter, nullptr) << p.id;
        EXPECT_EQ(parameter->getName(), p.name);
        EXPECT_EQ(parameter->getGuiKind(), p.gui) << p.id;
        EXPECT_EQ(parameter->isExported(), p.exported) << p.id;
        EXPECT_EQ(parameter->getFlagB(), p.exported) << p.id;
        EXPECT_EQ(parameter->isSaveable(), p.saveable) << p.id;
    }
    // A float's maximum converts to double exactly, so plain equality works here and would fail
    // for the double's own maximum.
    EXPECT_EQ(plain->getParameter(64000)->getRangeMax(), static_cast<double>(std::numeric_limits<float>::max()));
    EXPECT_EQ(plain->getParameter(0)->getRangeMax(), 1.0);

    // The instance refuses a second module, so the first must go before the variant is made.
    // Clearing the log keeps its lines from satisfying the checks below.
    plain.reset();
    log.clear();
    std::unique_ptr<TestHostDevice> variant = create(instance, "SlaveDuplex_1");
    ASSERT_NE(variant, nullptr);
    EXPECT_TRUE(log.contains("PluginDevice: SlaveDuplex_1 id:1 master:1 ins:0 outs:2 allocated!"));
    EXPECT_TRUE(log.contains("add latency and tail inputs"));
    // The host's 2 outputs plus one input each for latency and tail time make 4. With those inputs
    // present, the parameters for typing the values in are absent.
    EXPECT_EQ(variant->counts(0), 4u);
    EXPECT_EQ(variant->getGuiState(), 2);
    EXPECT_TRUE(variant->setup.latencyAndTailInputs);
    EXPECT_EQ(variant->getParameter(64000), nullptr);
    EXPECT_EQ(variant->getParameter(64002), nullptr);
    EXPECT_NE(variant->getParameter(1023), nullptr);
}

TEST_F(PluginDeviceFactoryTest, AnInstanceHoldsOneHostDeviceAtATime) {
    std::unique_ptr<TestHostDevice> first = create(instance, "SlaveDuplex_0");
    ASSERT_NE(first, nullptr);
    for (const char* typeId : {"SlaveDuplex_0", "SlaveDuplex_1"}) {
        try {
            create(instance, typeId);
            FAIL() << "no refusal for " << typeId;
        } catch (const InstantiationException& e) {
            EXPECT_STREQ(e.what(), "Only one slave/audio device on the patchbay at the same time");
        }
    }
    // Refused attempts do not count. The counter supplies the name's suffix and does not drop when
    // a module is destroyed, so the third success is "_2" although only two modules are alive
    // then.
    EXPECT_EQ(factory().getInstanceCounter(), 1);

    // Another instance holds its own; the names share one count.
    addInstance(other);
    std::unique_ptr<TestHostDevice> second = create(other, "SlaveDuplex_0");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->setup.name, "Vorbel Plugin_1");

    first.reset();
    std::unique_ptr<TestHostDevice> again = create(instance, "SlaveDuplex_0");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->setup.name, "Vorbel Plugin_2");
}

TEST_F(PluginDeviceFactoryTest, OnlyTheExactIdentifiersMakeADevice) {
    for (const char* typeId : {"slaveduplex_0", "SlaveDuplex_0 ", "SlaveDuplex_2", ""})
        EXPECT_EQ(create(instance, typeId), nullptr) << typeId;
    EXPECT_EQ(factory().getInstanceCounter(), 0);

    // No engine instance, or no module class from the shell: nothing, and
    // nothing held.
    EXPECT_EQ(factory().create(&context, "SlaveDuplex_0"), nullptr);
    EXPECT_TRUE(log.containsError("PluginDeviceFactory: SlaveDuplex_0 needs an engine instance"));
    PluginDeviceFactory::setDeviceMaker(nullptr);
    EXPECT_EQ(create(instance, "SlaveDuplex_0"), nullptr);
    EXPECT_TRUE(log.containsError("PluginDeviceFactory: no host-device module available for SlaveDuplex_0"));
    // A shell that makes nothing leaves the variant free.
    PluginDeviceFactory::setDeviceMaker([](const PluginDeviceSetup&) -> Vorbel* { return nullptr; });
    EXPECT_EQ(create(instance, "SlaveDuplex_0"), nullptr);
    PluginDeviceFactory::setDeviceMaker(&TestHostDevice::make);
    // Had the failed attempt above kept the instance occupied, this call would throw instead of
    // returning a module.
    EXPECT_NE(create(instance, "SlaveDuplex_0"), nullptr);
}

TEST_F(PluginDeviceFactoryTest, HostDevicesOfOldLayoutsBecomeTheCurrentOne) {
    test::RecordingFactoryListener listener;
    Factory::get()->addListener(&listener);
    for (const char* old : {"AudioOutput_1", "AudioDuplex_0"}) {
        listener.calls.clear();
        // The module is destroyed at the end of each round, which frees the instance for the next
        // identifier.
        std::unique_ptr<Vorbel> module(Factory::get()->newInstance(&instance, old, ""));
        ASSERT_NE(module, nullptr) << old;
        EXPECT_EQ(module->getTypeId(), "SlaveDuplex_0");
        ASSERT_EQ(listener.kinds(), std::vector<std::string>{"created"});
        EXPECT_EQ(listener.calls[0].typeId, "SlaveDuplex_0");
    }
    // The refusal reaches the caller of the root factory.
    std::unique_ptr<Vorbel> held(Factory::get()->newInstance(&instance, "SlaveDuplex_1", ""));
    // The old identifier stands for SlaveDuplex_0, but the living SlaveDuplex_1 blocks it too: the
    // limit is per instance, not per variant.
    EXPECT_THROW(Factory::get()->newInstance(&instance, "AudioOutput_1", ""), InstantiationException);
}

} // namespace plugin_device_factory_test
} // namespace kestro
