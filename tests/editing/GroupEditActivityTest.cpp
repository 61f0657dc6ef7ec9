// Editing a group's properties pauses its modules while it relinks them.
// Afterwards, and after undo and redo, each module is as active as it was
// before: a module whose start failed, a placeholder of a missing type or
// of a gone MIDI port stay inactive, working ones stay active.

#include "engine/device/DeviceManager.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "platform/formulc/FormulcLibrary.h"
#include "tests/editing/EditingFixture.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"

#include <fstream>
#include <map>
#include <string>

namespace kestro::test {
namespace group_edit_activity_test {

// Inner holds a working allpass (106), a placeholder of a type nobody makes
// (107), a function whose formula library is missing at load (108), the
// placeholder of a gone keyboard (109), and a nested group with a working
// allpass (111) beside another placeholder (112).
constexpr const char* kLayout = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
	<VorbelGroup id="UID_100" displayName="Top" processingMode="process">
		<VorbelGroup id="UID_105" displayName="Inner" zoom="1" processingMode="process" version="1.0">
			<Geometry x="340" y="100" w="90" h="40"/>
			<ChannelConfig numSampleIn="1" numSampleOut="1"/>
			<Vorbel id="UID_106" type="com.kestro.AllpassFilter" displayName="Allpass" processingMode="process">
				<Geometry x="10" y="10" w="90" h="40"/>
			</Vorbel>
			<Vorbel id="UID_107" type="com.example.NotInstalled" displayName="Missing" processingMode="process">
				<Geometry x="10" y="100" w="90" h="40"/>
			</Vorbel>
			<Vorbel id="UID_108" type="com.kestro.Function" displayName="Function" processingMode="process">
				<Geometry x="10" y="200" w="90" h="40"/>
			</Vorbel>
			<Vorbel id="UID_109" type="MidiInput_77" displayName="Gone" processingMode="process">
				<Geometry x="10" y="300" w="90" h="40"/>
				<CustomData name="DeviceName">GoneForGroupEdit</CustomData>
			</Vorbel>
			<VorbelGroup id="UID_110" displayName="Nested" zoom="1" processingMode="process" version="1.0">
				<Geometry x="200" y="10" w="90" h="40"/>
				<Vorbel id="UID_111" type="com.kestro.AllpassFilter" displayName="Allpass 2" processingMode="process">
					<Geometry x="10" y="10" w="90" h="40"/>
				</Vorbel>
				<Vorbel id="UID_112" type="com.example.NotInstalled" displayName="Missing 2" processingMode="process">
					<Geometry x="10" y="100" w="90" h="40"/>
				</Vorbel>
			</VorbelGroup>
		</VorbelGroup>
	</VorbelGroup>
	<Link producerId="UID_105" producerChannel="0" listenerId="UID_106" listenerChannel="0"/>
	<Link producerId="UID_106" producerChannel="0" listenerId="UID_105" listenerChannel="0"/>
</BoardLayout>
)";

class GroupEditActivity : public EditingTest {
protected:
    void SetUp() override {
        const std::string path = folder.path() + "/activity.vorbel";
        std::ofstream(path) << kLayout;
        // The function's start fails, as where the library was not installed.
        formulc::FormulcLibrary::setSearchFolderForTesting(noLibrary.path());
        {
            LogCapture quiet;
            open(path);
        }
        formulc::FormulcLibrary::setSearchFolderForTesting("");
    }

    std::map<std::string, bool> activity() {
        std::map<std::string, bool> out;
        for (const char* uid : {"UID_106", "UID_107", "UID_108", "UID_109", "UID_111", "UID_112"})
            if (Vorbel* module = findVorbelByUID(uid))
                out[uid] = module->isActive();
        return out;
    }

    TempFolder folder;
    TempFolder noLibrary;
};

TEST_F(GroupEditActivity, EachModuleIsAsActiveAsBeforeAfterEditUndoAndRedo) {
    const std::map<std::string, bool> before{{"UID_106", true},  {"UID_107", false}, {"UID_108", false},
                                             {"UID_109", false}, {"UID_111", true},  {"UID_112", false}};
    ASSERT_EQ(activity(), before);
    const std::map<std::string, std::string> waiting = DeviceManager::instance().getPendingInputs();
    ASSERT_EQ(waiting.count("UID_109"), 1u);
    for (const char* edit : {"properties UID_105 name=Renamed", "properties UID_105 ports=2,3,0,0,0,0,0,0,0,0",
                             "properties UID_110 name=Renamed"}) {
        for (const char* step : {"", "undo", "redo"}) {
            SCOPED_TRACE(std::string(edit) + " " + step);
            run(*step ? step : edit);
            EXPECT_EQ(activity(), before);
            EXPECT_EQ(DeviceManager::instance().getPendingInputs(), waiting);
        }
    }
}

} // namespace group_edit_activity_test
} // namespace kestro::test
