// Replacing a MIDI input device: the incoming device takes over its CC
// types, the links of its controller parameters and its MIDI feedback, and
// undo gives them back to the device put back. A group's properties edit
// leaves its devices waiting for their port only when they did before.

#include "engine/device/DeviceManager.h"
#include "engine/factory/Factory.h"
#include "engine/factory/MIDIDeviceFactory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "modules/mididevice/MIDIDevice.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"
#include "tests/editing/EditingFixture.h"
#include "tests/fixtures/TempFolder.h"

#include <fstream>
#include <map>
#include <string>

namespace kestro::test {
namespace replace_midi_device_test {

constexpr const char* kLayout = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
	<VorbelGroup id="UID_100" displayName="Top" processingMode="process">
		<Vorbel id="UID_102" type="MidiInput_0" displayName="Keys" processingMode="process">
			<Geometry x="10" y="10" w="90" h="40"/>
			<CustomData name="CCTypes">7,4</CustomData>
			<CustomData name="DeviceName">Keys</CustomData>
		</Vorbel>
		<Vorbel id="UID_103" type="MidiOutput_0" displayName="Faders" processingMode="process">
			<Geometry x="10" y="200" w="90" h="40"/>
			<CustomData name="DeviceName">Faders</CustomData>
		</Vorbel>
		<Vorbel id="UID_104" type="com.kestro.AllpassFilter" displayName="Allpass" processingMode="process">
			<Geometry x="200" y="100" w="90" h="40"/>
			<Parameter id="0">0.25</Parameter>
		</Vorbel>
	</VorbelGroup>
	<ParameterLink producerId="UID_102" producerParamId="7" listenerId="UID_104" listenerParamId="0"/>
	<MIDIFeedback source="UID_102" destination="UID_103"/>
</BoardLayout>
)";

class ReplaceMIDIDevice : public EditingTest {
protected:
    void SetUp() override {
        MIDIDevice::installMaker();
        Factory::get();
        for (const auto& [name, input] : {std::pair{"Keys", true}, {"Pads", true}, {"Faders", false}, {"Motors", false}})
            if (!hasEntry(name))
                DeviceManager::instance().addMIDIDevice(
                    MIDISystem::virtualBackend().createEndpoint(name, input, !input, "usb"));
        const std::string path = folder.path() + "/feedback.vorbel";
        std::ofstream(path) << kLayout;
        open(path);
    }

    static bool hasEntry(const std::string& name) { return !typeOf(name).empty(); }
    static std::string typeOf(const std::string& name) {
        std::vector<VorbelInfo> list;
        if (MIDIDeviceFactory* factory = MIDIDeviceFactory::getIfConstructed())
            factory->getList(list);
        for (const VorbelInfo& info : list)
            if (info.displayName == name)
                return info.typeId;
        return "";
    }
    MIDIDevice* device(const std::string& name) {
        std::vector<std::string> ids;
        top()->getChildIds(ids);
        for (const std::string& uid : ids)
            if (auto* d = dynamic_cast<MIDIDevice*>(top()->findChild(uid)); d && d->getName() == name)
                return d;
        return nullptr;
    }
    Vorbel* allpass() { return top()->findChild(uidOf("Allpass")); }
    std::string uidOf(const std::string& name) {
        std::vector<std::string> ids;
        top()->getChildIds(ids);
        for (const std::string& uid : ids)
            if (top()->findChild(uid)->getName() == name)
                return uid;
        return "";
    }
    static std::vector<std::pair<std::int32_t, Parameter*>> linksOf(Vorbel* module) {
        ParameterLinkList links;
        module->getLinks(links);
        std::vector<std::pair<std::int32_t, Parameter*>> out;
        for (const auto& [own, target] : links)
            out.emplace_back(own->getId(), target);
        return out;
    }
    // The device is the controller's input: its type, its link and its
    // feedback to the output, mirrored on the allpass.
    void expectTheControllersInput(MIDIDevice* in, const char* output = "Faders") {
        ASSERT_NE(in, nullptr);
        MIDIDevice* out = device(output);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(in->ccType(7), MIDICCSource::Absolute14);
        EXPECT_EQ(linksOf(in), (std::vector<std::pair<std::int32_t, Parameter*>>{{7, allpass()->getParameter(0)}}));
        EXPECT_EQ(in->getFeedbackDestinations(), std::vector<Vorbel*>{out});
        EXPECT_EQ(out->getFeedbackSources(), std::vector<Vorbel*>{in});
        EXPECT_EQ(linksOf(allpass()), (std::vector<std::pair<std::int32_t, Parameter*>>{{0, out->getParameter(7)}}));
    }

    TempFolder folder;
};

TEST_F(ReplaceMIDIDevice, TheIncomingDeviceTakesTypesLinksAndFeedbackAndUndoGivesThemBack) {
    expectTheControllersInput(device("Keys"));
    const std::string before = text();
    const std::string pads = typeOf("Pads");
    ASSERT_FALSE(pads.empty());
    run("replace " + uidOf("Keys") + " " + pads);
    EXPECT_EQ(device("Keys"), nullptr);
    expectTheControllersInput(device("Pads"));
    run("undo");
    EXPECT_EQ(device("Pads"), nullptr);
    expectTheControllersInput(device("Keys"));
    EXPECT_EQ(textDifference(text(), before), "");
    run("redo");
    expectTheControllersInput(device("Pads"));
    run("undo");
}

TEST_F(ReplaceMIDIDevice, AnOutputHandsItsFeedbackSourcesOn) {
    run("replace " + uidOf("Faders") + " " + typeOf("Motors"));
    EXPECT_EQ(device("Faders"), nullptr);
    expectTheControllersInput(device("Keys"), "Motors");
    EXPECT_EQ(device("Motors")->ccType(7), MIDICCSource::Absolute14);
    run("undo");
    EXPECT_EQ(device("Motors"), nullptr);
    expectTheControllersInput(device("Keys"));
}

TEST_F(ReplaceMIDIDevice, AnInputReplacedByAnotherKindLosesTheFeedback) {
    run("replace " + uidOf("Keys") + " com.kestro.AllpassFilter");
    MIDIDevice* out = device("Faders");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->getFeedbackSources().empty());
    EXPECT_TRUE(linksOf(allpass()).empty());
    run("undo");
    expectTheControllersInput(device("Keys"));
}

// A saved input whose device is gone comes back as a placeholder holding
// its parameters, links and CC types.
constexpr const char* kPlaceholderLayout = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
	<VorbelGroup id="UID_100" displayName="Top" processingMode="process">
		<Vorbel id="UID_102" type="MidiInput_77" displayName="Gone" processingMode="process">
			<Geometry x="10" y="10" w="90" h="40"/>
			<CustomData name="CCTypes">7,4</CustomData>
			<CustomData name="DeviceName">Gone</CustomData>
		</Vorbel>
		<Vorbel id="UID_104" type="com.kestro.AllpassFilter" displayName="Allpass" processingMode="process">
			<Geometry x="200" y="100" w="90" h="40"/>
		</Vorbel>
	</VorbelGroup>
	<ParameterLink producerId="UID_102" producerParamId="7" listenerId="UID_104" listenerParamId="0"/>
</BoardLayout>
)";

TEST_F(ReplaceMIDIDevice, ADeviceReplacingThePlaceholderOfAGoneOneTakesItsTypesAndLinks) {
    const std::string path = folder.path() + "/gone.vorbel";
    std::ofstream(path) << kPlaceholderLayout;
    open(path);
    const std::string gone = uidOf("Gone");
    ASSERT_FALSE(gone.empty());
    ASSERT_EQ(dynamic_cast<MIDIDevice*>(top()->findChild(gone)), nullptr);
    const std::string before = text();
    run("replace " + gone + " " + typeOf("Pads"));
    MIDIDevice* pads = device("Pads");
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(pads->ccType(7), MIDICCSource::Absolute14);
    EXPECT_EQ(linksOf(pads), (std::vector<std::pair<std::int32_t, Parameter*>>{{7, allpass()->getParameter(0)}}));
    run("undo");
    EXPECT_EQ(device("Pads"), nullptr);
    EXPECT_EQ(textDifference(text(), before), "");
}

// The placeholder of a device that is not plugged in waits for the device
// by its saved name; plugged in, the device takes its place with what the
// layout stored of it.
TEST_F(ReplaceMIDIDevice, APlaceholderIsReplacedByItsDeviceWhenTheDeviceIsPluggedIn) {
    ASSERT_FALSE(hasEntry("Returning"));
    std::string layout = kPlaceholderLayout;
    for (std::size_t at = layout.find("Gone"); at != std::string::npos; at = layout.find("Gone", at))
        layout.replace(at, 4, "Returning");
    const std::string path = folder.path() + "/returning.vorbel";
    std::ofstream(path) << layout;
    open(path);
    const std::string uid = uidOf("Returning");
    ASSERT_FALSE(uid.empty());
    ASSERT_EQ(device("Returning"), nullptr);
    EXPECT_EQ(DeviceManager::instance().getPendingInputs().at(uid), "Returning");

    const std::int32_t port = MIDISystem::virtualBackend().createEndpoint("Returning", true, false, "usb");
    DeviceManager::instance().addMIDIDevice(port);
    MIDIDevice* returned = device("Returning");
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->ccType(7), MIDICCSource::Absolute14);
    EXPECT_EQ(linksOf(returned), (std::vector<std::pair<std::int32_t, Parameter*>>{{7, allpass()->getParameter(0)}}));
    EXPECT_TRUE(DeviceManager::instance().getPendingInputs().empty());

    // The port goes again, so the case finds it absent when repeated.
    const std::int32_t index = returned->getDeviceId();
    script.reset();
    ASSERT_TRUE(MIDISystem::virtualBackend().removeEndpoint(port));
    DeviceManager::instance().removeMIDIDevice(index);
    EXPECT_FALSE(hasEntry("Returning"));
}

// The keyboard inside a group whose properties are edited: the edit makes
// the group's modules inactive while it relinks them, and a device module
// made inactive waits for its port to return. Keys, which has its port, must
// not wait after the edit (nor after undo, redo): a second report of its
// endpoint would replace the live module. Pads, whose port went before the
// edit, still waits, stays inactive, and is replaced when the port comes
// back.
constexpr const char* kGroupedLayout = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
	<VorbelGroup id="UID_100" displayName="Top" processingMode="process">
		<VorbelGroup id="UID_105" displayName="Inner" zoom="1" processingMode="process" version="1.0">
			<Geometry x="340" y="100" w="90" h="40"/>
			<Vorbel id="UID_106" type="MidiInput_0" displayName="Keys" processingMode="process">
				<Geometry x="10" y="10" w="90" h="40"/>
				<CustomData name="DeviceName">Keys</CustomData>
			</Vorbel>
			<Vorbel id="UID_107" type="MidiInput_1" displayName="Pads" processingMode="process">
				<Geometry x="10" y="100" w="90" h="40"/>
				<CustomData name="DeviceName">Pads</CustomData>
			</Vorbel>
		</VorbelGroup>
	</VorbelGroup>
</BoardLayout>
)";

TEST_F(ReplaceMIDIDevice, AGroupEditLeavesOnlyTheDevicesThatWaitedWaiting) {
    const std::string path = folder.path() + "/grouped.vorbel";
    std::ofstream(path) << kGroupedLayout;
    open(path);
    auto* inner = dynamic_cast<VorbelGroup*>(top()->findChild("UID_105"));
    ASSERT_NE(inner, nullptr);
    auto* keys = dynamic_cast<MIDIDevice*>(inner->findChild("UID_106"));
    auto* pads = dynamic_cast<MIDIDevice*>(inner->findChild("UID_107"));
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(pads, nullptr);
    ASSERT_EQ(keys->getName(), "Keys");
    ASSERT_EQ(pads->getName(), "Pads");
    DeviceManager& manager = DeviceManager::instance();
    ASSERT_TRUE(manager.getPendingInputs().empty());
    const std::int32_t padsPort = pads->getDeviceId();
    ASSERT_TRUE(manager.removeMIDIDevice(padsPort));
    ASSERT_EQ(manager.getPendingInputs(), (std::map<std::string, std::string>{{"UID_107", "Pads"}}));

    for (const char* step : {"properties UID_105 name=Renamed", "undo", "redo"}) {
        SCOPED_TRACE(step);
        run(step);
        EXPECT_EQ(manager.getPendingInputs(), (std::map<std::string, std::string>{{"UID_107", "Pads"}}));
        EXPECT_TRUE(keys->isActive());
        EXPECT_FALSE(pads->isActive());
    }
    manager.addMIDIDevice(keys->getDeviceId());
    EXPECT_EQ(inner->findChild("UID_106"), keys);
    manager.addMIDIDevice(padsPort);
    EXPECT_NE(inner->findChild("UID_107"), pads);
    EXPECT_TRUE(manager.getPendingInputs().empty());
}

} // namespace replace_midi_device_test
} // namespace kestro::test
