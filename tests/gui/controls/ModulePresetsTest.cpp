// A module window's "Presets" menu: adding several presets at once, copies,
// removing the last one, and preset files written and read back.

#include "engine/files/MessageBox.h"
#include "engine/module/ParameterDecl.h"
#include "engine/module/PresetFiles.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/windows/GUIContainer.h"
#include "persistence/SerializerPresetFiles.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/dialog.h>
#include <wx/menu.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace kestro::test {
namespace module_presets_test {

using namespace gui_support;
namespace fs = std::filesystem;

// Menu commands are sent to a module window as events, and the outcome is read from the module's
// preset list, its preset number parameter and the window's preset choice. A command that asks for
// a count blocks in a modal dialog, so the answer is armed beforehand on a timer that types once
// the dialog shows. Save and load get their path from a chooser callback instead. The fixture
// keeps the modules and closes their windows before the modules are destroyed.
class PresetModule : public ProbeModule {
public:
    explicit PresetModule(const char* type = "test.PresetFixture") {
        applyName("Preset fixture");
        // The type id names the proposed preset file and decides which files a load accepts, so a
        // second id makes a module foreign to the first one's files.
        setTypeId(type);
        declareParameter(*this, 0, NumberDecl{.name = "Gain", .value = 0.5});
        // Without this capability the window has no preset choice, and choice() would give null.
        setCapabilities(CapPresets);
    }
};

class Messages : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Runs body with the modal dialog once one is shown (checked every 50 ms,
// for 20 s at most); nothing runs when none comes.
void whenDialogShown(std::function<void(wxDialog*)> body) {
    // The function returns before the dialog opens, so the timer lives on the heap and sees to its
    // own deletion.
    auto* timer = new wxTimer;
    const auto start = std::chrono::steady_clock::now();
    timer->Bind(wxEVT_TIMER, [timer, body, start](wxTimerEvent&) {
        wxDialog* shown = nullptr;
        // The whole list is walked and a later match replaces an earlier one, so of several modal
        // dialogs the last listed is taken.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShown() && d->IsModal())
                shown = d;
        // Keeps polling while no dialog shows. Past the time limit it falls through with shown
        // still null, so the timer is cleaned up without running body.
        if (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
            return;
        // Stopped before body runs, because body may let the event loop turn, and another tick
        // would then start it a second time.
        timer->Stop();
        if (shown)
            body(shown);
        // Deleting the timer right here would free the handler and its captures while they are
        // still running, so the deletion is queued.
        timer->CallAfter([timer] { delete timer; });
    });
    timer->Start(50);
}

// Types text into the shown dialog's selected entry and presses Return.
void answer(const std::string& text) {
    // The text is captured by copy, since this returns long before the dialog shows. With no text
    // Escape is pressed, which cancels the dialog.
    whenDialogShown([text](wxDialog* dialog) {
        focus(dialog);
        // Selects what the entry already holds, so the typed text replaces it instead of being
        // added to it.
        keys("ctrl+a");
        if (text.empty())
            keys("Escape");
        else {
            // The lone -- ends the options; without it a count such as -2 would be read as an
            // option and not typed.
            xdo("type --delay 30 -- '" + text + "'");
            keys("Return");
        }
    });
}

class PresetWindows : public ::testing::Test {
protected:
    void SetUp() override {
        setMessageBox(&messages);
        SerializerPresetFiles::install();
        folder = fs::temp_directory_path() / ("vorbel-presets-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        for (GUIContainer* w : windows)
            w->Destroy();
        pump(50);
        // The chooser is static and its lambda refers to locals of the test that set it, so it
        // must not stay installed for the next test.
        GUIContainer::setFileChooserForTests(nullptr);
        PresetFiles::install(nullptr);
        setMessageBox(nullptr);
        fs::remove_all(folder);
    }
    GUIContainer* open(PresetModule& module) {
        // Placed at 300, 200; zero width and height mean that no size is stored.
        auto* window = new GUIContainer(module, Geometry{300.0f, 200.0f, 0.0f, 0.0f}, nullptr);
        window->show(true);
        windows.push_back(window);
        pump(300);
        return window;
    }
    static void command(GUIContainer* window, int id) {
        wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, id);
        event.SetEventObject(window);
        // The event is handled before this returns, so a command with a modal dialog comes back
        // only when the dialog has closed. That is why answer() has to be called first.
        window->ProcessWindowEvent(event);
        pump(100);
    }
    static Choice* choice(GUIContainer* window) {
        return dynamic_cast<Choice*>(window->FindWindow(GUIContainer::kPresetChoice));
    }
    static std::int32_t presetNumber(Vorbel& module) {
        // Preset numbers count from 0, so a -1 left standing shows that the parameter gave no
        // value.
        std::int32_t n = -1;
        module.getParameter(ParamPresetNumber)->getValue(n);
        return n;
    }
    static void withPresets(PresetModule& module, int count) {
        for (int k = 0; k < count; ++k)
            module.addPreset(false, true);
    }

    // Modules outlive their windows, which TearDown closes.
    PresetModule& make(const char* type = "test.PresetFixture") {
        modules.push_back(std::make_unique<PresetModule>(type));
        return *modules.back();
    }

    Messages messages;
    fs::path folder;
    // Each module has its own allocation, so the references make() hands out stay good when the
    // vector grows.
    std::vector<std::unique_ptr<PresetModule>> modules;
    // Not owned through these pointers; TearDown destroys each window by way of the toolkit.
    std::vector<GUIContainer*> windows;
};

TEST_F(PresetWindows, AddNAppendsThatManyAndMakesTheFirstCurrent) {
    PresetModule& module = make();
    withPresets(module, 2);
    GUIContainer* window = open(module);
    ASSERT_EQ(choice(window)->GetCount(), 2u);

    answer("3");
    command(window, GUIContainer::kPresetAddN);
    EXPECT_EQ(module.getPresets().size(), 5u);
    EXPECT_EQ(choice(window)->GetCount(), 5u);
    // The two presets from the start have numbers 0 and 1, so the first of the three new ones is
    // 2.
    EXPECT_EQ(presetNumber(module), 2);
    EXPECT_EQ(choice(window)->GetSelection(), 2);

    // Cancel, zero and a negative count add nothing.
    for (const char* text : {"", "0", "-2"}) {
        answer(text);
        command(window, GUIContainer::kPresetAddN);
        EXPECT_EQ(module.getPresets().size(), 5u) << text;
    }
    // Copies of the selected preset.
    answer("2");
    command(window, GUIContainer::kPresetAddNCopies);
    EXPECT_EQ(module.getPresets().size(), 7u);
    // Five presets were there before, so the first of the two copies is number 5.
    EXPECT_EQ(presetNumber(module), 5);
}

TEST_F(PresetWindows, AddNThroughThePresetsButtonsMenu) {
    PresetModule& module = make();
    withPresets(module, 1);
    GUIContainer* window = open(module);
    KPullUpButton* button = nullptr;
    // Looks two levels down, among the children of the window's direct children. The last pull-up
    // button found is the one used.
    for (wxWindow* w : window->GetChildren())
        for (wxWindow* tool : w->GetChildren())
            if (auto* b = dynamic_cast<KPullUpButton*>(tool))
                button = b;
    ASSERT_NE(button, nullptr);
    // Rename, Add, Add N: the third item.
    bool opened = false;
    // The open menu takes the input while the click is still being handled, so the keys are sent
    // from a delayed call. The flag lets only the first open event send them, or a second one
    // would type again.
    button->Bind(wxEVT_MENU_OPEN, [&opened](wxMenuEvent& event) {
        if (!opened)
            after(100, [] { keys("Down Down Down Return"); });
        opened = true;
        // Skipping passes the event on to whatever else handles menu opening.
        event.Skip();
    });
    // Armed before the click, because the menu item leads straight into the modal dialog.
    answer("4");
    clickCentre(button);
    pump(300);
    EXPECT_TRUE(opened);
    // The one preset from the start and the four asked for.
    EXPECT_EQ(module.getPresets().size(), 5u);
    EXPECT_EQ(choice(window)->GetCount(), 5u);
}

TEST_F(PresetWindows, TheItemsFollowWhetherThereArePresets) {
    PresetModule& module = make();
    GUIContainer* window = open(module);
    wxMenu* menu = window->presetsMenu();
    ASSERT_NE(menu, nullptr);
    // The argument says whether the bank holds presets. The choice, Rename, Remove and Save must
    // follow it; the adding items and Load stay enabled either way.
    auto expectItems = [&](bool some) {
        EXPECT_EQ(choice(window)->IsThisEnabled(), some);
        for (int id : {GUIContainer::kPresetRename, GUIContainer::kPresetRemove, GUIContainer::kPresetSave})
            EXPECT_EQ(menu->IsEnabled(id), some) << id;
        for (int id : {GUIContainer::kPresetAdd, GUIContainer::kPresetAddN, GUIContainer::kPresetAddCopy,
                       GUIContainer::kPresetAddCopyReadOnly, GUIContainer::kPresetAddNCopies, GUIContainer::kPresetLoad})
            EXPECT_TRUE(menu->IsEnabled(id)) << id;
    };
    expectItems(false);
    // Without a selection Remove and Rename do nothing.
    command(window, GUIContainer::kPresetRemove);
    command(window, GUIContainer::kPresetRename);
    EXPECT_TRUE(module.getPresets().empty());

    // A copy without a selection: the current values, items enabled.
    command(window, GUIContainer::kPresetAddCopy);
    ASSERT_EQ(module.getPresets().size(), 1u);
    EXPECT_EQ(choice(window)->GetCount(), 1u);
    expectItems(true);
    command(window, GUIContainer::kPresetAddCopyReadOnly);
    ASSERT_EQ(module.getPresets().size(), 2u);
    EXPECT_TRUE(module.getPresets()[1]->readOnly);

    // Removing down to none disables them again.
    command(window, GUIContainer::kPresetRemove);
    // Remove needs a selection, so this second removal works only if the window selected the
    // remaining preset after the first.
    command(window, GUIContainer::kPresetRemove);
    EXPECT_TRUE(module.getPresets().empty());
    EXPECT_EQ(choice(window)->GetCount(), 0u);
    expectItems(false);
}

TEST_F(PresetWindows, PresetFilesAreWrittenAndReadBack) {
    PresetModule& module = make();
    withPresets(module, 2);
    module.renamePreset(1, "Second");
    GUIContainer* window = open(module);
    std::string proposedName, proposedFolder;
    const std::string path = (folder / "bank.vprs").string();
    GUIContainer::setFileChooserForTests([&](bool save, const std::string& in, const std::string& name,
                                              std::string& chosen) {
        // Only a save records what the window proposed. Loads and saves alike are answered with
        // the same path, so the loads further down read the file written here.
        if (save) {
            proposedName = name;
            proposedFolder = in;
        }
        chosen = path;
        return true;
    });
    command(window, GUIContainer::kPresetSave);
    EXPECT_EQ(proposedName, "test.PresetFixture.vprs");
    EXPECT_EQ(proposedFolder, GUIContainer::presetsFolder());
    ASSERT_TRUE(fs::exists(path));

    // Into a window of the same type: the file's presets, the first current.
    PresetModule& reader = make();
    // Four presets against the file's two: a load that appended would give six, and one that only
    // overwrote would leave four.
    withPresets(reader, 4);
    GUIContainer* second = open(reader);
    command(second, GUIContainer::kPresetLoad);
    ASSERT_EQ(reader.getPresets().size(), 2u);
    EXPECT_EQ(reader.getPresets()[1]->name, "Second");
    EXPECT_EQ(choice(second)->GetCount(), 2u);
    EXPECT_EQ(choice(second)->GetString(1), "Second");
    EXPECT_EQ(presetNumber(reader), 0);
    EXPECT_TRUE(messages.texts.empty());

    // Another type's file is refused and the bank stays.
    PresetModule& foreign = make("test.OtherFixture");
    withPresets(foreign, 3);
    GUIContainer* third = open(foreign);
    command(third, GUIContainer::kPresetLoad);
    // Comparing the whole list also shows that the refusal gave exactly one message, and the
    // earlier load none.
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Presets are not for this type of vorbel"});
    EXPECT_EQ(foreign.getPresets().size(), 3u);
    EXPECT_EQ(choice(third)->GetCount(), 3u);
}

TEST_F(PresetWindows, AnEmptyBankFileLeavesNoPresets) {
    PresetModule& empty = make();
    GUIContainer* window = open(empty);
    const std::string path = (folder / "empty.vprs").string();
    GUIContainer::setFileChooserForTests([&](bool, const std::string&, const std::string&, std::string& chosen) {
        chosen = path;
        return true;
    });
    // The Save item is disabled for an empty bank, but the event goes to the window directly, past
    // the menu, so the file is still written.
    command(window, GUIContainer::kPresetSave);
    ASSERT_TRUE(fs::exists(path));

    PresetModule& module = make();
    // The bank must hold something first, or an empty result would not show that the load replaced
    // it.
    withPresets(module, 2);
    GUIContainer* second = open(module);
    command(second, GUIContainer::kPresetLoad);
    EXPECT_TRUE(module.getPresets().empty());
    EXPECT_EQ(choice(second)->GetCount(), 0u);
    EXPECT_FALSE(second->presetsMenu()->IsEnabled(GUIContainer::kPresetSave));
}

} // namespace module_presets_test
} // namespace kestro::test
