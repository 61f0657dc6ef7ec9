// The patchbay's "MIDI Feedback" submenu of an output device module: an
// unticked input makes feedback, a ticked one ends it, and the layout saves
// what is in force.

#include "engine/device/DeviceManager.h"
#include "engine/files/FileUtils.h"
#include "engine/parameters/Parameter.h"
#include "modules/mididevice/MIDIDevice.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"

#include <wx/menu.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace kestro::test::patchbay_feedback_menu_test {

// Runs one feedback link through the canvas menu, from made to ended, with two MIDI device modules
// on virtual endpoints. addDevice creates an endpoint, registers it with the device manager and
// puts a module for it in the top group. feedbackEntry selects the output module and prepares its
// context menu, and the test then sends the entry's command and compares the link on both modules
// with the saved layout text. The endpoint indices are kept in a member, so that TearDown can take
// each one out of the backend and the manager.
class PatchbayFeedbackMenu : public PatchbayWindowFixture {
protected:
    // The endpoints and their device records are the process's: left, the
    // next run's "Keys" would be listed as Keys_1.
    void TearDown() override {
        PatchbayWindowFixture::TearDown();
        for (const std::int32_t index : endpoints) {
            MIDISystem::virtualBackend().removeEndpoint(index);
            DeviceManager::instance().removeMIDIDevice(index);
        }
    }
    MIDIDevice* addDevice(const char* typeId, const char* name, bool input) {
        VirtualMIDIBackend& midi = MIDISystem::virtualBackend();
        // An input endpoint is never an output one here: input decides both flags, the port
        // argument and the height of the box.
        const std::int32_t index = midi.createEndpoint(name, input, !input, "usb");
        DeviceManager::instance().addMIDIDevice(index);
        endpoints.push_back(index);
        auto* device = static_cast<MIDIDevice*>(MIDIDevice::make(typeId, index, input, !input, input ? 0 : 1));
        device->setUID(makeUID());
        EXPECT_TRUE(device->init(instance, top()->getDSPInfo()));
        device->setGeometry({100.0f, input ? 100.0f : 250.0f, 0.0f, 0.0f}, 0);
        // The group takes ownership here, so the returned pointer is only borrowed and ends with
        // removeChild.
        EXPECT_TRUE(top()->addChild(std::unique_ptr<Vorbel>(device)));
        return device;
    }
    // The feedback entry of the output's menu, or null.
    wxMenuItem* feedbackEntry(MIDIDevice* output) {
        // The selection decides which menu prepareContextMenu returns, so the output must be the
        // only box selected.
        canvas->unselectAll();
        canvas->selectBodies(output->getUID());
        wxMenu* menu = canvas->prepareContextMenu();
        wxMenuItem* submenu = menu->FindItem(PatchbayCanvas::itemId(PatchbayCanvas::kMIDIFeedback));
        if (!submenu || !submenu->GetSubMenu())
            return nullptr;
        return submenu->GetSubMenu()->FindItem(PatchbayCanvas::kFeedbackFirst);
    }
    std::string savedText() {
        const std::string path = folder.path() + "/layout.vorbel";
        EXPECT_TRUE(session->document()->saveDocument(path, nullptr, false, false, false, false));
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder folder;
    std::vector<std::int32_t> endpoints;
};

TEST_F(PatchbayFeedbackMenu, ATickedEntryEndsTheFeedbackAndItIsNotSaved) {
    MIDIDevice* in = addDevice("MidiInput_0", "Keys", true);
    MIDIDevice* out = addDevice("MidiOutput_0", "Motor Faders", false);
    Parameter* target = top()->findChild(in->getUID())->getParameter(7);
    ASSERT_NE(target, nullptr);
    // The devices went in through addChild and not through the canvas, so the group is set again
    // before their boxes are selected.
    canvas->setGroup(top());
    gui_support::pump(50);

    wxMenuItem* entry = feedbackEntry(out);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->GetItemLabel().utf8_str()), "Keys");
    EXPECT_FALSE(entry->IsChecked());
    canvas->menuCommand(PatchbayCanvas::kFeedbackFirst);
    EXPECT_EQ(in->getFeedbackDestinations(), std::vector<Vorbel*>{out});
    EXPECT_EQ(out->getFeedbackSources(), std::vector<Vorbel*>{in});
    EXPECT_NE(savedText().find("<MIDIFeedback source=\"" + in->getUID() + "\" destination=\"" + out->getUID()),
              std::string::npos);

    // The entry is fetched again after each command, because its tick is read from a freshly
    // prepared menu. The same command id makes the link the first time and ends it the second.
    entry = feedbackEntry(out);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->IsChecked());
    canvas->menuCommand(PatchbayCanvas::kFeedbackFirst);
    EXPECT_TRUE(in->getFeedbackDestinations().empty());
    EXPECT_TRUE(out->getFeedbackSources().empty());
    // The bare word is searched for, so an element left without its attributes would fail too.
    EXPECT_EQ(savedText().find("MIDIFeedback"), std::string::npos);
    entry = feedbackEntry(out);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->IsChecked());

    // Both modules leave the group while their endpoints still exist; TearDown removes those
    // afterwards.
    top()->removeChild(out->getUID(), true, false);
    top()->removeChild(in->getUID(), true, false);
}

} // namespace kestro::test::patchbay_feedback_menu_test
