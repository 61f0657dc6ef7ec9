// The window of a hosted Audio Unit on the display, with the hosting tests'
// units behind it: its tool bars and ids, the preset menu's folders, the
// frame following the unit's view, the generic panel for a unit without
// one, MIDI learn, and closing.

#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "gui/au/AUGUI.h"
#include "gui/au/WxAUWindowFactory.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "hosting/au/VorbelAU.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/ComponentRegistry.h"
#include "platform/au/host/PluginBundle.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/controls/TestLearnSource.h"
#include "tests/hosting/au/AUFixtures.h"

#include <wx/menu.h>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro::test {
namespace augui_test {

using namespace gui_support;

// Pumps the toolkit until done() holds, at most two seconds.
bool waitFor(const std::function<bool()>& done) {
    // The deadline is looked at only after done() fails, so a condition that already holds returns
    // at once without pumping.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        pump(10);
    }
    return true;
}

// Collects the texts instead of showing them, so a test can count messages and no dialog waits for
// an answer.
class Messages : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Fixture with one hosted unit at a time: open() builds the module and its window, and TearDown
// takes them down again. The module owns the window's lifetime, so tests keep only a plain pointer
// to it.
class AUWindows : public ::testing::Test {
protected:
    void SetUp() override { WxAUWindowFactory::installOnce(); }
    // The window closes first, then the pump lets events still pending run while the module
    // exists, and only then is the module destroyed. A test may have reset the module itself,
    // hence the null check.
    void TearDown() override {
        if (module)
            module->closeUI();
        pump(30);
        module.reset();
    }
    // The array parameters accept only four-character codes plus the terminator. The result is
    // null if the editor is not an AUGUI, so callers assert on it before use.
    AUGUI* open(const char (&type)[5], const char (&subtype)[5], const char* name) {
        module = makeTestAU(type, subtype, 2, 2, name);
        module->setUID(std::string("UID_augui_") + subtype);
        module->setParentGroup(&group);
        EXPECT_TRUE(module->init(&context, context.getDSPInfo()));
        module->openUI(nullptr);
        auto* window = dynamic_cast<AUGUI*>(module->editorWindow());
        EXPECT_NE(window, nullptr);
        if (window)
            waitFor([&] { return window->IsShown(); });
        return window;
    }
    // Finds an exported function in the gain unit's bundle, whichever unit the test opened. The
    // cast is unchecked, so F must match the exported signature exactly.
    template <class F>
    F* bundleFunction(const char* name) {
        const au::AudioComponentDescription gain{au::fourCC("aufx"), au::fourCC("hgan"), kTestManufacturer, 0, 0};
        std::string error;
        return reinterpret_cast<F*>(
            au::ComponentRegistry::instance().bundleOf(au::AudioComponentFindNext(nullptr, &gain))->symbol(name, error));
    }

    // Members are destroyed in reverse order, so the module, declared last, goes before the group
    // and context it was given pointers to.
    AUFolders folders;
    FakeEngineContext context{64, 48000};
    VorbelGroup group{nullptr};
    std::unique_ptr<VorbelAU> module;
};

TEST_F(AUWindows, BarsHoldTheirToolsUnderTheirIds) {
    AUGUI* window = open("aufx", "hgan", "Hosted Gain");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetId(), 199);
    EXPECT_EQ(window->GetName(), "frame");
    // 201 and 10000 start disabled because a preset of the unit is current, not the last entry.
    // "Rename" stands twice, under 201 and 10002, so the lookup goes by id and not by label.
    struct Case {
        int id;
        const char* label;
        bool enabled;
    } cases[] = {
        {201, "Rename", false}, {10000, "Load", false},    {10001, "Save", true},  {203, "Params", true},
        {202, "Lock", true},    {200, "Random", true},     {204, "Mutate", true},  {10002, "Rename", true},
        {10003, "MIDI Learn", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        wxWindow* found = window->FindWindow(c.id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetLabel(), c.label);
        EXPECT_EQ(found->IsEnabled(), c.enabled);
    }
    // The unit's presets: the pull-up shows the current one and is enabled.
    auto* presets = dynamic_cast<KPullUpButton*>(window->FindWindow(9999));
    ASSERT_NE(presets, nullptr);
    EXPECT_TRUE(presets->IsEnabled());
    EXPECT_EQ(presets->GetLabel(), "Unity");
    ASSERT_NE(window->FindWindow(10004), nullptr);
    ASSERT_NE(window->FindWindow(205), nullptr);
    EXPECT_EQ(window->FindWindow(205)->GetSize().GetWidth(), 150);
    // Without a sync source or the capability, the sync choice is hidden.
    EXPECT_FALSE(window->syncShown());
}

TEST_F(AUWindows, PresetFoldersBecomeSubmenus) {
    AUGUI* window = open("aufx", "hgan", "Hosted Gain");
    ASSERT_NE(window, nullptr);
    // A slash opens a folder, so "A/B/y" lands two menus deep. The item ids are 1000 plus the
    // preset number: y, number 1, is 1001.
    window->setPresetList({{"A/x", 0}, {"A/B/y", 1}, {"&amp", 2}, {"&&two", 3}, {"&", 4}, {"last", 5}});
    window->rebuildPresetMenu();
    wxMenu* root = window->presetMenu();
    ASSERT_NE(root, nullptr);
    wxMenuItem* a = root->FindItem(AUGUI::kTopFolderItem);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetItemLabel(), "A");
    ASSERT_NE(a->GetSubMenu(), nullptr);
    wxMenu* aMenu = a->GetSubMenu();
    // FindChildItem looks only at a menu's own items, not into submenus, so finding an item this
    // way also proves its level.
    wxMenuItem* x = aMenu->FindChildItem(1000);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetItemLabel(), "x");
    wxMenuItem* b = aMenu->FindChildItem(AUGUI::kFolderItem);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetItemLabel(), "B");
    ASSERT_NE(b->GetSubMenu()->FindChildItem(1001), nullptr);
    EXPECT_EQ(b->GetSubMenu()->FindChildItem(1001)->GetItemLabel(), "y");
    // In a menu label a single ampersand marks a shortcut letter. "&amp" is therefore doubled,
    // while the pair in "&&two" and the lone "&" stay as they are.
    EXPECT_EQ(root->FindChildItem(1002)->GetItemLabel(), "&&amp");
    EXPECT_EQ(root->FindChildItem(1003)->GetItemLabel(), "&&two");
    EXPECT_EQ(root->FindChildItem(1004)->GetItemLabel(), "&");
    // The last entry (the module's "User") enables Rename and Load.
    window->selectPreset(5);
    EXPECT_TRUE(window->FindWindow(201)->IsEnabled());
    EXPECT_TRUE(window->FindWindow(10000)->IsEnabled());
    window->selectPreset(1);
    EXPECT_FALSE(window->FindWindow(201)->IsEnabled());
    EXPECT_EQ(window->presetLabel(), "y");
    // Unlike the checks on the window above, this one follows the choice through to the module's
    // parameter. Starting from -1 means a read that leaves the number untouched cannot pass.
    window->choosePreset(5);
    std::int32_t number = -1;
    module->getParameter(ParamPresetNumber)->getValue(number);
    EXPECT_EQ(number, 5);
}

TEST_F(AUWindows, TheFrameFollowsTheUnitsView) {
    AUGUI* window = open("aufx", "hgan", "Hosted Gain");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->hasUnitView());
    // The view's size plus the bars' 70; never narrower than the bars.
    EXPECT_EQ(window->GetClientSize(), wxSize(std::max(320, window->barsWidth()), 270));
    // Taken before the resize, to show that the frame grows without its top edge moving. The
    // position may settle late, so the check below waits for it.
    const int top = window->GetPosition().y;
    bundleFunction<void(int, int)>("HostGainViewResize")(900, 300);
    // Called directly, so the size checks need not wait for the toolkit's own idle time. The
    // height is the view's 300 plus 70 for the bars.
    window->OnIdle(16.7);
    EXPECT_EQ(window->GetClientSize(), wxSize(900, 370));
    EXPECT_EQ(window->editorHost()->GetSize(), wxSize(900, 300));
    EXPECT_TRUE(waitFor([&] { return window->GetPosition().y == top; }));
    // The view asks its host to close: the window goes, Open UI is off.
    module->getParameter(ParamOpenUI)->setValue(true);
    EXPECT_EQ(bundleFunction<int()>("HostGainViewClose")(), 1);
    EXPECT_EQ(module->editorWindow(), nullptr);
    // Starts true so that only a real read of false passes.
    bool open = true;
    module->getParameter(ParamOpenUI)->getValue(open);
    EXPECT_FALSE(open);
    EXPECT_EQ(bundleFunction<int()>("HostGainViewCount")(), 0);
    pump(30);
}

TEST_F(AUWindows, AUnitWithoutAViewShowsTheGenericPanel) {
    AUGUI* window = open("aufx", "hlst", "Hosted List Changer");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->hasUnitView());
    EXPECT_TRUE(window->hasGenericPanel());
    const wxSize panel = window->editorHost()->GetSize();
    EXPECT_EQ(window->editorHost()->GetName(), "panel");
    EXPECT_EQ(window->editorHost()->GetPosition(), wxPoint(0, 50));
    // The panel starts at y 50, so of the bars' 70 pixels 50 lie above it and 20 below.
    EXPECT_EQ(window->GetClientSize(), wxSize(panel.GetWidth(), panel.GetHeight() + 70));
}

TEST_F(AUWindows, ClosingTheWindowSetsOpenUIOffAndOpeningMakesANewOne) {
    AUGUI* window = open("aufx", "hgan", "Hosted Gain");
    ASSERT_NE(window, nullptr);
    module->getParameter(ParamOpenUI)->setValue(true);
    window->Close();
    EXPECT_EQ(module->editorWindow(), nullptr);
    bool open = true;
    module->getParameter(ParamOpenUI)->getValue(open);
    EXPECT_FALSE(open);
    // Lets the closed window's pending events finish before a second window is opened for the same
    // module.
    pump(30);
    module->openUI(nullptr);
    EXPECT_NE(module->editorWindow(), nullptr);
    // Exactly one live view: a count of 2 would mean the first window's view was never released.
    EXPECT_EQ(bundleFunction<int()>("HostGainViewCount")(), 1);
    // The module closes it: once, with its view released.
    module->closeUI();
    EXPECT_EQ(module->editorWindow(), nullptr);
    EXPECT_EQ(bundleFunction<int()>("HostGainViewCount")(), 0);
}

TEST_F(AUWindows, DeletingTheModuleTakesTheViewOutFirst) {
    AUGUI* window = open("aufx", "hgan", "Hosted Gain");
    ASSERT_NE(window, nullptr);
    LogCapture log;
    // The window is still open here, so destroying the module has to release the view by itself.
    // The log capture starts before this to catch both lines around the release.
    module.reset();
    EXPECT_TRUE(log.contains("about to vorbelReleaseCocoaView"));
    EXPECT_TRUE(log.contains("back from vorbelReleaseCocoaView"));
    EXPECT_EQ(bundleFunction<int()>("HostGainViewCount")(), 0);
    pump(30);
}

TEST_F(AUWindows, LearnTakesWhatTheUnitReports) {
    Messages box;
    setMessageBox(&box);
    AUGUI* window = open("aufx", "hgan", "Hosted Gain");
    ASSERT_NE(window, nullptr);
    // With no learn source present the toggle only leaves a message, and learning stays off.
    window->toggleLearn();
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_FALSE(window->isLearning());
    {
        // Lives only in this block. Learning is switched off again before the block ends, so the
        // window is not left learning when the source goes.
        TestLearnSource source("test.AULearnSource", "UID_augui_learn", &context, &group);
        window->toggleLearn();
        ASSERT_TRUE(window->isLearning());
        EXPECT_EQ(window->FindWindow(10003)->GetLabel(), "Learning");
        // The unit reports a change of its gain: it becomes the target.
        au::AudioUnitEvent e{};
        e.mEventType = au::kAudioUnitEvent_ParameterValueChange;
        // Names parameter 7 of this module's own unit, global scope, element 0, which the window
        // then shows as "Gain".
        e.mArgument.mParameter = {module->unit(), 7, au::kAudioUnitScope_Global, 0};
        // The listener is called by hand in place of the system, with the module as both user data
        // and sender, so the report arrives at once and needs no pumping.
        VorbelAU::auEventListener(module.get(), module.get(), &e, 0, 0.5f);
        EXPECT_EQ(window->learnStatus(), "Gain");
        window->toggleLearn();
        EXPECT_FALSE(window->isLearning());
    }
    // The box is local while the fixture closes the window later, so it is unregistered before it
    // goes out of scope.
    setMessageBox(nullptr);
}

} // namespace augui_test
} // namespace kestro::test
