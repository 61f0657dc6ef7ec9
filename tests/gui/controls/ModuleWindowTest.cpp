// A module's window on the display: the tool bars by capability, the
// update queue between idle ticks, and the generic panel's controls both
// ways (typed and arrow-key input sets the parameter; a value set
// elsewhere moves the control).

#include "gui/dialogs/DeletePresetsDialog.h"
#include <wx/listctrl.h>
#include <wx/choice.h>
#include "gui/dialogs/PresetsDialog.h"
#include "gui/dialogs/LockedParametersDialog.h"
#include "gui/dialogs/ParameterPropertiesDialog.h"
#include "engine/files/MessageBox.h"
#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "engine/group/VorbelGroup.h"
#include "gui/controls/KButton.h"
#include "modules/midiconv/MIDIParamsSource.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "gui/windows/GUIContainer.h"
#include "gui/windows/GenericPanel.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <set>
#include <vector>

namespace kestro::test {
namespace module_window_test {

using namespace gui_support;

// A panel that records what the window asks it to refresh.
class RecordingPanel : public wxPanel, public ContainedGUI {
public:
    explicit RecordingPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(200, 40)) {}
    // Each call is stored as an entry of its own, so a test can tell one batch of ids from several
    // calls.
    void refreshFromModule(const std::set<int>& ids) override { refreshes.push_back(ids); }
    std::vector<std::set<int>> refreshes;
};

class WindowModule : public ProbeModule {
public:
    explicit WindowModule(bool recording = false) : recording(recording) {
        applyName("Window fixture");
        declareParameter(*this, 0, NumberDecl{.name = "Gain", .value = 0.5});
        // Id 3 leaves a gap after 0, so parameter ids and control ids differ: this is the second
        // row, and its check box is kFirstControl + 1.
        declareParameter(*this, 3, FlagDecl{.name = "On"});
    }
    ContainedGUI* createContainedGUI(wxWindow* parent) override {
        // The generic panel, as the installed windows make it.
        if (!recording)
            return new GenericPanel(*this, parent);
        panel = new RecordingPanel(parent);
        return panel;
    }
    bool recording;
    // Belongs to its parent window, so it is valid only while that window lives. It stays null
    // unless the module is a recording one and has been opened.
    RecordingPanel* panel = nullptr;
};

class GenericWindows : public ::testing::Test {
protected:
    void TearDown() override {
        // A test that closes its window itself sets the pointer to null, which keeps the window
        // from being destroyed twice.
        if (window)
            window->Destroy();
        pump(50);
    }
    GUIContainer* open(WindowModule& module, std::int32_t capabilities) {
        // The capabilities are set before the window is constructed, since the tests look for the
        // tool bar controls right after opening and nothing rebuilds them in between.
        module.setCapabilities(capabilities);
        window = new GUIContainer(module, Geometry{300.0f, 200.0f, 0.0f, 0.0f}, nullptr);
        window->show(true);
        pump(300);
        return window;
    }
    GUIContainer* window = nullptr;
};

TEST_F(GenericWindows, ToolBarsFollowTheCapabilities) {
    struct Case {
        std::int32_t capabilities;
        bool presets, random, mode;
    };
    // Each row gives a capability set and which controls it must bring. The last one sets two bits
    // together, so random and mode must both appear while presets stay out.
    const Case cases[] = {
        {0, false, false, false},
        {CapPresets, true, false, false},
        {CapRandomize | CapProcessingMode, false, true, true},
    };
    for (const Case& c : cases) {
        WindowModule module(true);
        open(module, c.capabilities);
        EXPECT_EQ(window->GetTitle(), "Window fixture");
        EXPECT_EQ(window->FindWindow(GUIContainer::kPresetChoice) != nullptr, c.presets) << c.capabilities;
        EXPECT_EQ(window->FindWindow(GUIContainer::kRandomize) != nullptr, c.random) << c.capabilities;
        EXPECT_EQ(window->FindWindow(GUIContainer::kModeChoice) != nullptr, c.mode) << c.capabilities;
        // Always there: rename, Lock and Params. No MIDI learn without MIDI control.
        ASSERT_NE(window->FindWindow(GUIContainer::kRenameModule), nullptr);
        EXPECT_EQ(window->FindWindow(GUIContainer::kLearn), nullptr);
        EXPECT_TRUE(window->FindWindow(GUIContainer::kLock)->IsEnabled());
        EXPECT_TRUE(window->FindWindow(GUIContainer::kParams)->IsEnabled());
        EXPECT_NE(window->GetStatusBar(), nullptr);
        EXPECT_EQ(window->GetPosition(), wxPoint(300, 200));
        // Closed within the round, while this round's module still exists; the next round opens a
        // window of its own.
        window->Destroy();
        window = nullptr;
        pump(50);
    }
}

class RecordingBox : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int kind) override {
        // Text and kind are added together, so the same index in both lists belongs to one
        // message.
        texts.push_back(text);
        kinds.push_back(kind);
    }
    std::vector<std::string> texts;
    std::vector<int> kinds;
};

TEST_F(GenericWindows, MidiLearnWithoutASourceTellsWhyAndStaysOff) {
    RecordingBox box;
    setMessageBox(&box);
    WindowModule module;
    open(module, CapMIDIControl);
    auto* toggle = dynamic_cast<KButton*>(window->FindWindow(GUIContainer::kLearn));
    ASSERT_NE(toggle, nullptr);
    clickCentre(toggle);
    // Taken out before the assertions. A failed ASSERT leaves the function at once, and the
    // installed pointer would then refer to a box that no longer exists.
    setMessageBox(nullptr);
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], "You need at least a MIDI input in the patchbay\n to control a parameter from a MIDI controller");
    EXPECT_EQ(box.kinds[0], kMessageError);
    // The window's state and the button's are checked apart, as a refusal must also leave the
    // button unpressed.
    EXPECT_FALSE(window->isLearning());
    EXPECT_FALSE(toggle->isToggled());
}

// A learn source that is one from the start.
class FakeSource : public MIDIParamsSource {
public:
    FakeSource(const char* uid, VorbelContext* context, VorbelGroup* group)
        : MIDIParamsSource(ModuleShape{.typeId = "test.FakeSource", .typeName = "Fake source"}) {
        setUID(uid);
        setContext(context);
        setParentGroup(group);
    }
    bool isLearnSource() override { return true; }
    void process() override {}
};

TEST_F(GenericWindows, MidiLearnTakesSourcesOfItsOwnInstanceOnly) {
    RecordingBox box;
    setMessageBox(&box);
    FakeVorbelContext mine, other;
    // Both sources sit in this one group, so the context is the only thing that can set them
    // apart.
    VorbelGroup group(nullptr);
    FakeSource elsewhere("UID_learn_other", &other, &group);
    WindowModule module;
    module.setContext(&mine);
    open(module, CapMIDIControl);
    auto* toggle = dynamic_cast<KButton*>(window->FindWindow(GUIContainer::kLearn));
    ASSERT_NE(toggle, nullptr);
    // Another instance's source is not offered.
    clickCentre(toggle);
    // The refusal gives the first message. The count must still be 1 after the next click, which
    // shows that its own source was taken without any message.
    EXPECT_EQ(box.texts.size(), 1u);
    EXPECT_FALSE(window->isLearning());
    // One of its own: taken without asking; off again with the toggle.
    {
        // Lives only to the end of this block, which is how the test makes the source disappear
        // while the window is open.
        FakeSource own("UID_learn_own", &mine, &group);
        clickCentre(toggle);
        EXPECT_EQ(box.texts.size(), 1u);
        EXPECT_TRUE(window->isLearning());
        EXPECT_TRUE(toggle->isToggled());
        clickCentre(toggle);
        EXPECT_FALSE(window->isLearning());
        EXPECT_FALSE(toggle->isToggled());
        // The third click turns learning on again, so that it is active when the source is
        // destroyed at the end of the block.
        clickCentre(toggle);
        EXPECT_TRUE(window->isLearning());
    }
    // The source went: learning ends on the next tick.
    window->OnIdle(16.7);
    EXPECT_FALSE(window->isLearning());
    EXPECT_FALSE(toggle->isToggled());
    setMessageBox(nullptr);
    // Closed here and not left to TearDown, because the contexts and the group are locals that are
    // gone by the time TearDown runs.
    window->Destroy();
    window = nullptr;
    pump(50);
}

TEST_F(GenericWindows, QueuedUpdatesReachThePanelOncePerTick) {
    WindowModule module(true);
    open(module, CapPresets);
    // Drops whatever opening the window already sent to the panel, so the count below starts from
    // zero.
    module.panel->refreshes.clear();
    for (int i = 0; i < 1000; ++i)
        window->queueUpdate(3);
    // The preset number goes through the same queue but must not turn up among the ids the panel
    // is given.
    window->queueUpdate(ParamPresetNumber);
    window->OnIdle(16.7);
    // The first tick empties the queue, so this one must not call the panel again: two ticks, one
    // refresh.
    window->OnIdle(16.7);
    ASSERT_EQ(module.panel->refreshes.size(), 1u);
    // The thousand requests for the same id have become a single entry.
    EXPECT_EQ(module.panel->refreshes[0], (std::set<int>{3}));
}

TEST_F(GenericWindows, PresetAddFillsTheChoice) {
    WindowModule module;
    open(module, CapPresets);
    auto* presets = dynamic_cast<wxChoice*>(window->FindWindow(GUIContainer::kPresetChoice));
    ASSERT_NE(presets, nullptr);
    // Counting from here keeps the test independent of what the list holds when the window opens.
    const unsigned before = presets->GetCount();
    module.executeCommand("VOR_preset_add", "first");
    module.executeCommand("VOR_preset_add", "second");
    // The commands went to the module and not through the window's menu, so the test has the list
    // rebuilt before reading it.
    window->rebuildPresetList();
    EXPECT_EQ(presets->GetCount(), before + 2);
    EXPECT_EQ(presets->GetString(before + 1), "second");
    ASSERT_NE(window->presetsMenu(), nullptr);
    EXPECT_TRUE(window->presetsMenu()->IsEnabled(GUIContainer::kPresetRemove));
}

TEST_F(GenericWindows, ControlsSetParametersAndShowOutsideChanges) {
    WindowModule module;
    open(module, 0);
    Parameter* gain = module.getParameter(0);
    auto* slider = dynamic_cast<wxSlider*>(window->FindWindow(GenericPanel::kFirstControl));
    auto* text = dynamic_cast<wxTextCtrl*>(window->FindWindow(GenericPanel::kFirstText));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(slider->GetValue(), 127);  // 0.5 of 255, truncated

    // Typed: the text box has the first focus.
    focus(window);
    // Selects the old text so that the typed number replaces it; Return then hands the entry to
    // the parameter.
    keys("ctrl+a");
    xdo("type --delay 30 0.25");
    keys("Return");
    double value = 0.0;
    ASSERT_TRUE(gain->getValue(value));
    EXPECT_DOUBLE_EQ(value, 0.25);
    // 0.25 x 255 is 63.75, cut down to 63.
    EXPECT_EQ(slider->GetValue(), 63);
    // A refused text restores the value's own.
    keys("ctrl+a");
    xdo("type --delay 30 abc");
    keys("Return");
    ASSERT_TRUE(gain->getValue(value));
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_EQ(text->GetValue(), "0.250000");

    // Back to the slider, one step right: 64 of 255.
    keys("shift+Tab");
    keys("Right");
    ASSERT_TRUE(gain->getValue(value));
    // The parameter takes the slider's whole position and not its old value plus a step: from 63
    // the key moves to 64, and 64/255 is about 0.25098.
    EXPECT_NEAR(value, 64.0 / 255.0, 1e-9);

    // Set elsewhere, queued, shown on the next tick.
    module.setParameter(gain, 0.75);
    // The queue takes the parameter's id, here 0 for Gain, and the control is looked at only after
    // the tick that empties the queue.
    window->queueUpdate(0);
    window->OnIdle(16.7);
    // 0.75 x 255 is 191.25, cut down to 191.
    EXPECT_EQ(slider->GetValue(), 191);
    EXPECT_EQ(text->GetValue(), "0.750000");

    // The check box row.
    auto* box = dynamic_cast<wxCheckBox*>(window->FindWindow(GenericPanel::kFirstControl + 1));
    ASSERT_NE(box, nullptr);
    clickCentre(box);
    bool on = false;
    // The second control belongs to parameter 3, so the row's position must not be taken for the
    // parameter's id.
    ASSERT_TRUE(module.getParameter(3)->getValue(on));
    EXPECT_TRUE(on);
}

} // namespace module_window_test
} // namespace kestro::test

namespace kestro::test {
namespace module_window_test {

using namespace gui_support;

// Lock and Params open their dialogs on the window's module; a lock made
// there and confirmed reaches the parameter.
TEST_F(GenericWindows, LockAndParamsOpenTheirDialogs) {
    WindowModule module;
    open(module, CapRandomize);
    // Set inside the callbacks, so each stays false both when no dialog gets there and when the
    // dialog is of another class.
    bool lockSeen = false, paramsSeen = false;
    EXPECT_TRUE(answerDialogOf(window->FindWindow(GUIContainer::kLock), [&](wxDialog& d) {
        auto* lock = dynamic_cast<LockedParametersDialog*>(&d);
        lockSeen = lock != nullptr;
        if (lock) {
            lock->addAll();
            // Confirming with a real click on OK takes the dialog's own way out, and the lock is
            // looked for on the parameter only afterwards.
            clickCentre(lock->FindWindow(wxID_OK));
        } else {
            // A dialog of another class is still ended, or its modal run would go on and the test
            // with it.
            d.EndModal(wxID_CANCEL);
        }
    }));
    EXPECT_TRUE(lockSeen);
    EXPECT_TRUE(module.getParameter(0)->isLockedForRandom());
    EXPECT_TRUE(answerDialogOf(window->FindWindow(GUIContainer::kParams), [&](wxDialog& d) {
        paramsSeen = dynamic_cast<ParameterPropertiesDialog*>(&d) != nullptr;
        // Cancelled at once, since only the class of the dialog matters here.
        d.EndModal(wxID_CANCEL);
    }));
    EXPECT_TRUE(paramsSeen);
    // Closed while the module, a local of this test, still exists.
    window->Destroy();
    window = nullptr;
    pump(50);
}


// "Remove multiple" deletes the presets its dialog took and refills the
// window's choice; "Organize" reorders them.
TEST_F(GenericWindows, PresetDialogsChangeTheBankAndTheChoice) {
    WindowModule module;
    for (int i = 0; i < 3; ++i) {
        module.addPreset(false, false);
        // Names the presets A, B and C by counting up from the letter, so that each can be told
        // apart after removing and reordering.
        module.renamePreset(static_cast<std::uint32_t>(i), std::string(1, static_cast<char>('A' + i)));
    }
    open(module, CapPresets);
    auto* choice = dynamic_cast<wxChoice*>(window->FindWindow(GUIContainer::kPresetChoice));
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->GetCount(), 3u);
    // Gives back a function instead of sending the event, because sending it blocks in the
    // dialog's modal run and answerDialogDuring has to be the one to start it. The id is captured
    // by copy, as the inner function outlives this call.
    auto command = [&](int id) {
        return [this, id] {
            wxCommandEvent event(wxEVT_MENU, id);
            window->GetEventHandler()->ProcessEvent(event);
        };
    };
    EXPECT_TRUE(answerDialogDuring(command(GUIContainer::kPresetRemoveMultiple), [](wxDialog& d) {
        auto* remove = dynamic_cast<DeletePresetsDialog*>(&d);
        ASSERT_NE(remove, nullptr);
        // Row 1 is B, so A and C are left and C moves up to index 1.
        remove->list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        remove->deleteSelected();
        clickCentre(remove->FindWindow(wxID_OK));
    }));
    EXPECT_EQ(module.getPresets().size(), 2u);
    EXPECT_EQ(choice->GetCount(), 2u);
    EXPECT_EQ(choice->GetString(1), "C");
    EXPECT_TRUE(answerDialogDuring(command(GUIContainer::kPresetOrganize), [](wxDialog& d) {
        auto* organise = dynamic_cast<PresetsDialog*>(&d);
        ASSERT_NE(organise, nullptr);
        organise->list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxRect first;
        organise->list->GetItemRect(0, first);
        // Drags C, now in row 1, to the top of the list: the drop point lies just inside the left
        // edge at height 1, and the order A, C becomes C, A.
        organise->drop(first.x + 5, 1, organise->takeDragText());
        clickCentre(organise->FindWindow(wxID_OK));
    }));
    // The bank and the window's choice are checked apart, since the new order has to reach both.
    EXPECT_EQ(module.getPresets()[0]->name, "C");
    EXPECT_EQ(choice->GetString(0), "C");
    window->Destroy();
    window = nullptr;
    pump(50);
}

} // namespace module_window_test
} // namespace kestro::test
