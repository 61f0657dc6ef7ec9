// The editor window of a hosted VST3 plug-in on the display, without a
// plug-in behind it: its tool bars, the sync source list kept in step with
// the instance, MIDI learn, the locks and properties dialogs and its
// geometry.

#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/ParameterDecl.h"
#include "engine/names/NameChangeBroadcaster.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "gui/controls/KButton.h"
#include "gui/dialogs/LockedParametersDialog.h"
#include "gui/dialogs/ParameterPropertiesDialog.h"
#include "gui/vst3/VST3GUI.h"
#include "gui/vst3/WxPluginScanProgress.h"
#include "hosting/vst3/VorbelVST3.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/controls/TestLearnSource.h"

#include <wx/progdlg.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro::test {
namespace vst3gui_test {

using namespace gui_support;

// A module that publishes sync information under its own UID.
class ClockModule : public ProbeModule, public SyncSource {
public:
    ClockModule(const char* uid, const char* name, VorbelGroup* group) {
        setUID(uid);
        applyName(name);
        setParentGroup(group);
    }
    std::string getSourceUID() const override { return getUID(); }
};

class Messages : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int kind) override {
        texts.push_back(text);
        kinds.push_back(kind);
    }
    std::vector<std::string> texts;
    std::vector<int> kinds;
};

// A module of a class that is not installed: the window needs only its
// standard parameters.
class AbsentVST3 : public VorbelVST3 {
public:
    using VorbelVST3::VorbelVST3;
    void setCapabilities(std::int32_t bits) { capabilities = bits; }
};

class VST3Windows : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<AbsentVST3>("{00000000-0000-0000-0000-000000000001}", "Absent", "Nobody",
                                              "/nonexistent/Absent.vst3");
        module->setUID("UID_vst3gui_module");
        module->setContext(&context);
        module->setParentGroup(&group);
        declareParameter(*module, 0, NumberDecl{.name = "Cutoff", .value = 0.5});
        declareParameter(*module, 1, NumberDecl{.name = "Drive", .value = 0.25});
    }
    void TearDown() override {
        if (window)
            window->Destroy();
        pump(50);
        module.reset();
    }
    VST3GUI* open() {
        window = new VST3GUI(*module, nullptr, "Absent_0", wxSize(300, 120), wxDEFAULT_FRAME_STYLE);
        window->show(true);
        pump(200);
        return window;
    }
    KButton* button(int id) { return dynamic_cast<KButton*>(window->FindWindow(id)); }

    FakeEngineContext context;
    VorbelGroup group{nullptr};
    VorbelGroup otherGroup{nullptr};
    std::unique_ptr<AbsentVST3> module;
    VST3GUI* window = nullptr;
};

TEST_F(VST3Windows, ToolBarsHoldEveryButton) {
    open();
    struct Case {
        int id;
        const char* label;
        bool enabled;
    } cases[] = {
        {VST3GUI::kRenamePresetId, "Rename", false}, {VST3GUI::kLoadId, "Load", true},
        {VST3GUI::kSaveId, "Save", true},            {VST3GUI::kParamsId, "Params", true},
        {VST3GUI::kLockId, "Lock", true},            {VST3GUI::kRandomId, "Random", true},
        {VST3GUI::kMutateId, "Mutate", true},        {VST3GUI::kRenameModuleId, "Rename", true},
        {VST3GUI::kLearnId, "MIDI Learn", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        wxWindow* found = window->FindWindow(c.id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetLabel(), c.label);
        EXPECT_EQ(found->IsEnabled(), c.enabled);
    }
    // The view's panel under the bars, the window 70 taller.
    window->setEditorSize(600, 400);
    EXPECT_EQ(window->GetClientSize(), wxSize(600, 470));
    pump(100);
    ASSERT_NE(window->FindWindow(VST3GUI::kSyncId), nullptr);
    EXPECT_EQ(window->FindWindow(VST3GUI::kSyncId)->GetSize().GetWidth(), 150);
    window->setEditorSize(300, 120);
    EXPECT_EQ(window->GetClientSize().GetHeight(), 190);
    // A view narrower than the bars: the window keeps the bars' width.
    window->setEditorSize(120, 120);
    pump(50);
    wxWindow* mutate = window->FindWindow(VST3GUI::kMutateId);
    const int right = window->ScreenToClient(mutate->GetScreenPosition()).x + mutate->GetSize().GetWidth();
    EXPECT_LE(right, window->GetClientSize().GetWidth());
}

TEST_F(VST3Windows, SyncListFollowsTheInstance) {
    ClockModule own("UID_vst3gui_group_clock", "Clock A", &group);
    context.syncSources.addSource(&group);
    context.syncSources.addSource(&otherGroup);
    context.syncSources.addSource(&own);
    // The module itself is a source of the instance too: never listed.
    ClockModule self("UID_vst3gui_module_self", "Self", &group);
    module->setCapabilities(module->getCapabilities() | CapSyncFollower);
    open();
    EXPECT_EQ(window->syncLabels(), (std::vector<std::string>{"None", "Same as group", "Clock A"}));
    EXPECT_EQ(window->syncSelection(), 0);
    EXPECT_TRUE(window->syncEnabled());

    // Chosen: the module follows it; "None" detaches it again.
    window->chooseSync(2);
    EXPECT_EQ(module->getSyncSource(), static_cast<SyncSource*>(&own));
    EXPECT_EQ(window->syncSelection(), 2);
    window->chooseSync(0);
    EXPECT_EQ(module->getSyncSource(), nullptr);

    // A source added later is appended; a rename follows; a removal
    // selects "None" although another source was selected.
    ClockModule later("UID_vst3gui_later_clock", "Clock B", &group);
    context.syncSources.addSource(&later);
    EXPECT_EQ(window->syncLabels().back(), "Clock B");
    later.applyName("Clock C");
    EXPECT_EQ(window->syncLabels().back(), "Clock C");
    window->chooseSync(2);
    context.syncSources.removeSource(&later);
    EXPECT_EQ(window->syncLabels(), (std::vector<std::string>{"None", "Same as group", "Clock A"}));
    EXPECT_EQ(window->syncSelection(), 0);
    // Groups stay listed when removed.
    context.syncSources.removeSource(&group);
    EXPECT_EQ(window->syncLabels().size(), 3u);
    module->setSyncSource(nullptr);
    context.syncSources.removeSource(&own);
    context.syncSources.removeSource(&otherGroup);
}

TEST_F(VST3Windows, WithoutFollowingSyncTheChoiceIsDisabled) {
    module->setCapabilities(module->getCapabilities() & ~CapSyncFollower);
    open();
    EXPECT_FALSE(window->syncEnabled());
}

TEST_F(VST3Windows, MidiLearnNeedsASourceAndEndsWithIt) {
    Messages box;
    setMessageBox(&box);
    open();
    KButton* toggle = button(VST3GUI::kLearnId);
    ASSERT_NE(toggle, nullptr);
    clickCentre(toggle);
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0],
              "You need at least a MIDI input in the patchbay\n to control a parameter from a MIDI controller");
    EXPECT_EQ(box.kinds[0], kMessageError);
    EXPECT_FALSE(window->isLearning());
    EXPECT_FALSE(toggle->isToggled());
    {
        TestLearnSource source("test.VST3LearnSource", "UID_vst3gui_learn", &context, &group);
        clickCentre(toggle);
        EXPECT_TRUE(window->isLearning());
        EXPECT_TRUE(toggle->isToggled());
        EXPECT_EQ(toggle->GetLabel(), "Learning");
        // A touched parameter becomes the target and names the status.
        window->learnParameter(module->getParameter(1));
        EXPECT_EQ(window->learnStatus(), "Drive");
        clickCentre(toggle);
        EXPECT_FALSE(window->isLearning());
        EXPECT_EQ(window->learnStatus(), "");
        EXPECT_EQ(toggle->GetLabel(), "MIDI Learn");
        clickCentre(toggle);
        EXPECT_TRUE(window->isLearning());
    }
    // The source went: learning ends on the next tick.
    window->OnIdle(16.7);
    EXPECT_FALSE(window->isLearning());
    EXPECT_FALSE(toggle->isToggled());
    setMessageBox(nullptr);
}

// Closed by the module, which may be deleted before the toolkit deletes
// the window: the window leaves every list at once.
TEST_F(VST3Windows, ClosedByTheModuleItLeavesTheListsAtOnce) {
    const std::size_t before = NameChangeBroadcaster::instance().listenerCount();
    open();
    EXPECT_EQ(NameChangeBroadcaster::instance().listenerCount(), before + 1);
    SyncSourceListener* listener = window->syncListener();
    window->destroy();
    EXPECT_EQ(NameChangeBroadcaster::instance().listenerCount(), before);
    EXPECT_FALSE(context.syncSources.removeListener(listener));
    window = nullptr;
    module.reset();
    pump(100);
}

TEST_F(VST3Windows, GeometryOffTheTopIsRefused) {
    open();
    EXPECT_FALSE(window->restoreGeometry(Geometry{100.0f, 10.0f, 400.0f, 300.0f}));
    EXPECT_FALSE(window->restoreGeometry(Geometry{100.0f, 100.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(window->restoreGeometry(Geometry{100.0f, 100.0f, 400.0f, 300.0f}));
    EXPECT_EQ(window->GetSize(), wxSize(400, 300));
}

// Lock and Params open their dialogs for the hosted module.
TEST_F(VST3Windows, LockAndParamsOpenTheirDialogsOnTheModule) {
    open();
    // Wide enough for the whole first bar.
    window->SetSize(1200, 300);
    pump(200);
    std::string seen;
    auto answer = [&](wxDialog& d) {
        if (auto* lock = dynamic_cast<LockedParametersDialog*>(&d))
            seen = "lock " + std::to_string(lock->treeParameters().size());
        else if (auto* props = dynamic_cast<ParameterPropertiesDialog*>(&d))
            seen = "params " + std::to_string(props->parameters().size());
        d.EndModal(wxID_CANCEL);
    };
    EXPECT_TRUE(answerDialogOf(button(VST3GUI::kLockId), answer));
    EXPECT_EQ(seen, "lock 2");
    EXPECT_TRUE(answerDialogOf(button(VST3GUI::kParamsId), answer));
    EXPECT_EQ(seen, "params 2");
}

TEST(PluginScanProgressWindow, ShowsEachBundleAndGoesAway) {
    WxPluginScanProgress progress;
    progress.step(0, "Processing : nothing started");  // ignored
    progress.start("Updating VST3 plugins cache", "Processing : ", 3);
    wxProgressDialog* dialog = progress.dialog();
    ASSERT_NE(dialog, nullptr);
    pump(100);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->GetTitle(), "Updating VST3 plugins cache");
    EXPECT_EQ(dialog->GetSize(), wxSize(600, 180));
    EXPECT_EQ(dialog->GetRange(), 3);
    progress.step(1, "Processing : /usr/lib/vst3/ZamEQ2.vst3");
    EXPECT_EQ(dialog->GetValue(), 1);
    EXPECT_EQ(dialog->GetMessage(), "Processing : /usr/lib/vst3/ZamEQ2.vst3");
    pump(100);
    EXPECT_EQ(dialog->GetSize(), wxSize(600, 180));
    progress.finish();
    EXPECT_EQ(progress.dialog(), nullptr);
    progress.finish();
}

} // namespace vst3gui_test
} // namespace kestro::test
