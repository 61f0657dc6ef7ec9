// The editor's main window on a display (label gui: run under xvfb-run):
// built on a headless instance inside a frame standing for the host's
// window, driven with keys typed through xdotool, its dialogs answered by
// the test.

#include "editing/CommandHistory.h"
#include "engine/config/Config.h"
#include "editing/EditSelection.h"
#include "engine/device/DeviceManager.h"
#include "engine/factory/Factory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/mainwindow/DropSourceEx.h"
#include "gui/mainwindow/MainWindowDialogs.h"
#include "gui/mainwindow/PlainCanvas.h"
#include "gui/mainwindow/ToolkitConfig.h"
#include "gui/mainwindow/VersionCheck.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/mainwindow/VorbelsTree.h"
#include "gui/controls/TextBox.h"
#include "gui/params/TreeSearcher.h"
#include "modules/registerModuleMakers.h"
#include "persistence/VorbelDocument.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <wx/config.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace kestro::test::main_window_test {

using gui_support::pump;

// A private home for the configuration files of this program.
std::string configHome() {
    // The lambda runs on the first call and sets the variables for the whole process; later calls
    // just return the path. The process id in the name keeps programs that run at the same time
    // apart.
    static const std::string folder = [] {
        std::string made = std::filesystem::temp_directory_path() / ("vorbel-mainwindow-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        setenv("XDG_CONFIG_HOME", made.c_str(), 1);
        setenv("HOME", made.c_str(), 1);
        return made;
    }();
    return folder;
}

// The session and the real module classes for the whole program.
class SessionEnvironment : public ::testing::Environment {
public:
    // GoogleTest sets up environments in the order they were registered, so the home is in place
    // before WxEnvironment's SetUp runs.
    void SetUp() override {
        configHome();
        registerModuleMakers();
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);
::testing::Environment* const toolkit = ::testing::AddGlobalTestEnvironment(new gui_support::WxEnvironment);

// Runs a shell command on another thread while this one serves the
// toolkit's events.
void runServing(const std::string& command) {
    // Set by the worker and read by this thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // std::system blocks until the command ends. On the thread that serves events, the typed
        // keys would wait unhandled for all that time. The status is dropped because the tests
        // judge by what happens in the window.
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        (void)status;
        done.store(true);
    });
    while (!done.load())
        pump(5);
    worker.join();
    // The command may end before its last key events have been handled, so events are served a
    // little longer.
    pump(60);
}

// A canvas that records what the main window hands it.
class RecordingCanvas : public wxPanel, public EditorCanvas {
public:
    // wxWANTS_CHARS asks the toolkit to hand keys such as Tab and Enter to the panel instead of
    // using them for navigation. The group is kept as a plain pointer and is not owned.
    RecordingCanvas(wxWindow* parent, VorbelGroup* group, const wxSize& size)
        : wxPanel(parent, wxID_ANY, wxPoint(0, 0), size, wxWANTS_CHARS), group_(group) {}
    wxWindow* canvasWindow() override { return this; }
    EditorView* editorView() override { return nullptr; }
    VorbelGroup* shownGroup() override { return group_; }
    void setGroup(VorbelGroup* group) override { group_ = group; }
    bool addModule(const std::string& typeId, int, int) override {
        calls.push_back("add " + typeId);
        return true;
    }
    // Goes through addModule, so both ways of adding leave the same "add" entry, and the position
    // is not recorded.
    bool addModuleAt(const std::string& typeId, const wxPoint&) override { return addModule(typeId, 0, 0); }
    // Recorded as "key", modifiers, key code; ctrl+Up, for example, leaves "key 1 315". The result
    // tells the window whether the scene used the key.
    bool sceneKey(int modifiers, int keyCode) override {
        calls.push_back("key " + std::to_string(modifiers) + " " + std::to_string(keyCode));
        return handleKeys;
    }
    // Leaves no entry, and neither does redraw: tests compare the whole list of calls, so an extra
    // entry would break them.
    void collectSelection(EditSelection&) override {}
    void setHideCables(bool hide) override { calls.push_back(hide ? "hide cables" : "show cables"); }
    void highlightByName(const std::string& name) override { calls.push_back("find " + name); }
    bool moduleCommand(int id) override {
        calls.push_back("command " + std::to_string(id));
        return true;
    }
    void redraw() override {}

    std::vector<std::string> calls;
    // Set to false, it stands for a scene that has no use for the key.
    bool handleKeys = true;

private:
    VorbelGroup* group_;
};

// Gives each test a new session but no window. The test calls open() itself, so it can first
// install dialogs or files that the window will meet. From then on key() types real keys,
// command() sends a menu id straight to the window, and the remaining helpers read back what the
// window shows.
class MainWindowOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<vorbelctl::HeadlessSession>();
        instance = session->instance();
        setMainWindowDialogsForTests({});
        // A palette closed by an earlier case of this process stays closed.
        writeConfigInt("Palette.shown", 1);
    }
    void TearDown() override {
        // A test that fails before open() has no frame. Deleting the frame destroys the window and
        // canvas inside it, and the pump afterwards serves events still waiting while the session
        // exists.
        if (frame)
            delete frame;
        frame = nullptr;
        pump(50);
        // The canvas maker and the dialogs outlive a test, but their lambdas refer to this fixture
        // or to a test's locals, so both are cleared here.
        VorbelMainWindow::setCanvasMaker({});
        setMainWindowDialogsForTests({});
        instance->mainWindow = nullptr;
        session.reset();
    }
    // The editor inside a frame standing for the host's window, at (400, 50)
    // so that the palette fits on its left.
    void open(bool recording = false) {
        // The maker is set before the window is created. The canvas it returns belongs to its
        // parent window; recorder only points to it and stays null when a test opens without
        // recording.
        if (recording)
            VorbelMainWindow::setCanvasMaker(
                [this](wxWindow* parent, VorbelInstance*, VorbelGroup* group, const wxSize& size, int) {
                    recorder = new RecordingCanvas(parent, group, size);
                    return recorder;
                });
        frame = new wxFrame(nullptr, wxID_ANY, "Vorbel main window test", wxPoint(400, 50), wxSize(800, 600));
        window = new VorbelMainWindow(instance, frame, VorbelMainWindow::kWindowId, wxPoint(0, 0), wxSize(800, 600),
                                      wxTAB_TRAVERSAL, "panel");
        instance->mainWindow = window;
        window->buildGUI(-1);
        window->Show(true);
        frame->Show(true);
        pump(200);
        // xdotool types into the active window, so the frame must be active before the first key.
        // The search waits for a window with exactly this title, and the timeout ends the wait
        // after ten seconds instead of hanging the test.
        runServing("timeout 10 xdotool search --sync --name '^Vorbel main window test$' windowactivate --sync; true");
    }
    void key(const std::string& keys) {
        // Puts the focus on the canvas, wherever it was before. A test that wants keys to reach
        // another control has to call runServing itself.
        window->canvas()->canvasWindow()->SetFocus();
        pump(20);
        runServing("timeout 10 xdotool key --clearmodifiers " + keys);
    }
    // Skips menu and keyboard: the handlers have run when ProcessEvent returns, and the pump
    // serves what they left in the queue. The event carries the id alone, with its int left at
    // zero.
    void command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        window->GetEventHandler()->ProcessEvent(event);
        pump(20);
    }
    // Asks the document on each call, so it still gives the right group after New or an opened
    // file has replaced the layout. Do not keep the reference across such a command.
    VorbelGroup& layout() { return *session->document()->getLayout(); }
    std::size_t moduleCount() {
        std::vector<std::string> ids;
        layout().getChildIds(ids);
        return ids.size();
    }
    // Gives "label=id" for each tool, in the order of the window's children. Ids below zero are
    // ones the toolkit handed out itself and carry no fixed number, so they are written as "-".
    std::vector<std::string> toolLabels() {
        std::vector<std::string> labels;
        for (wxWindow* child : window->GetChildren())
            if (auto* bar = dynamic_cast<KToolBar*>(child))
                for (wxWindow* tool : bar->GetChildren())
                    labels.push_back(std::string(tool->GetLabel().utf8_str()) + "=" +
                                     (tool->GetId() < 0 ? std::string("-") : std::to_string(tool->GetId())));
        return labels;
    }
    // Finds a pull-up button by its label and returns the button's own menu, not a copy, so a test
    // sees later changes to the items. The result is null when no button has that label.
    wxMenu* menuOf(const std::string& label) {
        for (wxWindow* child : window->GetChildren())
            if (auto* bar = dynamic_cast<KToolBar*>(child))
                for (wxWindow* tool : bar->GetChildren())
                    if (auto* pull = dynamic_cast<KPullUpButton*>(tool); pull && tool->GetLabel() == label)
                        return pull->menu;
        return nullptr;
    }
    std::string statusText() {
        std::vector<wxStaticText*> texts;
        for (wxWindow* child : window->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                texts.push_back(text);
        // Counts on the window having four static texts as direct children with the status last.
        // With any other number it gives "?", so adding or removing a text there makes the status
        // checks fail until this is adapted.
        return texts.size() == 4 ? std::string(texts[3]->GetLabel().utf8_str()) : "?";
    }

    std::unique_ptr<vorbelctl::HeadlessSession> session;
    VorbelInstance* instance = nullptr;
    wxFrame* frame = nullptr;
    VorbelMainWindow* window = nullptr;
    RecordingCanvas* recorder = nullptr;
};

TEST_F(MainWindowOnDisplay, ToolBarHoldsTheMenusThenTheCommandButtons) {
    open();
    // The four menus come first and have no fixed id; the buttons after them carry their command
    // ids.
    const std::vector<std::string> expected = {
        "File=-", "Edit=-", "Tools=-", "Help=-", "Delete=1034", "New=1002", "Open=1003", "Save=1004", "Undo=5007",
        "Redo=5008", "Parent=1020", "Parameters=1010", "Media=1009", "Palette=1011", "off=1008"};
    EXPECT_EQ(toolLabels(), expected);
    EXPECT_EQ(window->canvas()->canvasWindow()->GetName(), "Patchbay");
    EXPECT_EQ(statusText(), "Stopped");
    // The top group has no parent.
    wxWindow* parentButton = wxWindow::FindWindowById(VorbelMainWindow::kParent, window);
    ASSERT_NE(parentButton, nullptr);
    EXPECT_FALSE(parentButton->IsEnabled());
    // The canvas fills what the tool bar and the status row leave.
    EXPECT_EQ(window->canvas()->canvasWindow()->GetSize().GetWidth(), 800);
    EXPECT_GT(window->canvas()->canvasWindow()->GetSize().GetHeight(), 500);
}

TEST_F(MainWindowOnDisplay, MenusHoldTheItemsOfTheCommandTable) {
    open();
    // Writes an item as its id and its label. GetItemLabel keeps the '&' of the mnemonic and the
    // shortcut after the tab, so a change to either shows up. A separator becomes "---" because
    // its id says nothing.
    const auto items = [](wxMenu* menu) {
        std::vector<std::string> out;
        for (wxMenuItem* item : menu->GetMenuItems())
            out.push_back(item->IsSeparator() ? std::string("---")
                                              : std::to_string(item->GetId()) + " " +
                                                    std::string(item->GetItemLabel().utf8_str()));
        return out;
    };
    ASSERT_NE(menuOf("File"), nullptr);
    EXPECT_EQ(items(menuOf("File")),
              (std::vector<std::string>{"1002 &New\tCtrl-N", "1003 &Open\tCtrl-O", "1019 &Import\tCtrl-I",
                                        "1007 Recent files", "---", "1048 Clear File History", "---",
                                        "1004 &Save\tCtrl-S", "1005 Save &As\tShift-Ctrl-S", "1050 Save Copy..."}));
    EXPECT_EQ(items(menuOf("Edit")),
              (std::vector<std::string>{"5007 Undo", "5008 Redo", "---", "5031 Cut\tCtrl-X", "5032 Copy\tCtrl-C",
                                        "5033 Paste\tCtrl-V", "1028 Copy+Paste\tCtrl-D", "---", "1071 Hide Cables",
                                        "---", "1015 &Preferences", "1016 &Scan plugins", "1029 Scan &groups",
                                        "1047 &Update plugins and groups", "---", "1018 &Reset history", "---",
                                        "1006 Set &current patch as default"}));
    EXPECT_EQ(items(menuOf("Tools")),
              (std::vector<std::string>{"1009 MediaPool\tCtrl-E", "1010 Parameters\tCtrl-P", "1011 Palette\tCtrl-B",
                                        "1021 Group Manager", "1024 ReWire Devices Config", "1027 OSC Server",
                                        "1033 OSC Client", "1049 OSC Monitor", "---", "1046 Find/Highlight..."}));
    EXPECT_EQ(items(menuOf("Help")), (std::vector<std::string>{"1012 &Content", "1017 &Latest version check", "---",
                                                               "1013 &About Kestro Vorbel"}));
    EXPECT_TRUE(menuOf("Edit")->FindItem(VorbelMainWindow::kHideCables)->IsCheckable());
    EXPECT_FALSE(menuOf("Tools")->FindItem(VorbelMainWindow::kReWire)->IsEnabled());
}

TEST_F(MainWindowOnDisplay, KeysReachTheSceneAndTheModuleCommands) {
    open(true);
    ASSERT_NE(recorder, nullptr);
    // An entry starts with "key" when the scene gets the key and with "command" when it becomes a
    // module command. Some keys share a result: BackSpace arrives with the code of Delete, 127,
    // and Page_Up as ctrl+Up does, "key 1 315".
    const struct {
        const char* keys;
        const char* call;
    } cases[] = {
        {"Delete", "key 0 127"},          {"BackSpace", "key 0 127"},     {"Tab", "key 0 9"},
        {"Escape", "key 0 27"},           {"Home", "key 0 313"},          {"Left", "key 0 314"},
        {"Right", "key 0 316"},           {"Up", "key 0 315"},            {"Down", "key 0 317"},
        {"ctrl+Up", "key 1 315"},         {"ctrl+Down", "key 1 317"},     {"Page_Up", "key 1 315"},
        {"Page_Down", "key 1 317"},       {"ctrl+a", "key 8 65"},         {"F2", "command 60000"},
        {"ctrl+g", "command 60010"},      {"ctrl+1", "command 31901"},    {"ctrl+2", "command 31902"},
        {"ctrl+3", "command 31903"},      {"ctrl+9", "command 1062"},     {"ctrl+0", "command 1063"},
        {"ctrl+8", "command 60006"},      {"ctrl+bracketleft", "command 60082"},
        {"ctrl+bracketright", "command 60083"},
    };
    for (const auto& c : cases) {
        // Emptied for each row, since the list must hold exactly one call: a key that is handled
        // twice fails as well as one that is lost.
        recorder->calls.clear();
        key(c.keys);
        EXPECT_EQ(recorder->calls, std::vector<std::string>{c.call}) << c.keys;
    }
}

TEST_F(MainWindowOnDisplay, DeleteThatTheSceneLeavesPassesOn) {
    open(true);
    recorder->handleKeys = false;
    bool passedOn = false;
    // A command event that the window leaves unhandled climbs to its parent, so this handler on
    // the frame runs only when the window has let Delete go.
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { passedOn = event.GetId() == VorbelMainWindow::kDelete; });
    command(VorbelMainWindow::kDelete);
    EXPECT_TRUE(passedOn);
    // The reverse case: the scene now takes the key, and the frame must not see it.
    recorder->handleKeys = true;
    passedOn = false;
    command(VorbelMainWindow::kDelete);
    EXPECT_FALSE(passedOn);
}

TEST_F(MainWindowOnDisplay, HideCablesFollowsTheCheckItem) {
    open(true);
    // Built by hand because command() sets no int, and here the int carries the state of the check
    // item: 1 hides the cables, 0 shows them.
    wxCommandEvent event(wxEVT_MENU, VorbelMainWindow::kHideCables);
    event.SetInt(1);
    window->GetEventHandler()->ProcessEvent(event);
    event.SetInt(0);
    window->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"hide cables", "show cables"}));
}

TEST_F(MainWindowOnDisplay, ControlSSavesAnUntitledLayoutToTheFileChosen) {
    // Chosen without the extension on purpose; the file, the document's name and the recent files
    // must all have ".vorbel" added.
    const std::string path = configHome() + "/saved-by-key";
    std::filesystem::remove(path + ".vorbel");
    std::vector<std::string> offered;
    setMainWindowDialogsForTests({{}, [&](wxWindow*, bool save, const std::string&, const std::string& name,
                                          std::string& chosen) {
                                      // Notes which kind of dialog was opened and the name it
                                      // proposed. The size of this list also shows whether a later
                                      // save asked again.
                                      offered.push_back((save ? "save " : "open ") + name);
                                      chosen = path;
                                      return true;
                                  }, {}});
    open();
    key("ctrl+s");
    EXPECT_EQ(offered, std::vector<std::string>{"save Untitled.vorbel"});
    EXPECT_TRUE(std::filesystem::exists(path + ".vorbel"));
    EXPECT_EQ(session->document()->getFileName(), path + ".vorbel");
    ASSERT_GE(window->fileHistory().GetCount(), 1u);
    // Index 0 is the newest entry of the recent files.
    EXPECT_EQ(window->fileHistory().GetHistoryFile(0), path + ".vorbel");
    // Titled now: Save writes without asking.
    key("ctrl+s");
    EXPECT_EQ(offered.size(), 1u);
}

TEST_F(MainWindowOnDisplay, AFailedSaveNeverLetsNewOrOpenDiscardTheWork) {
    const std::string blocked = configHome() + "/read-only";
    std::filesystem::create_directories(blocked);
    // Read and search rights without write: an ordinary user cannot create a file in this folder.
    // The probe below finds out whether that holds for the user running the test.
    std::filesystem::permissions(blocked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool writable = std::ofstream(blocked + "/probe").good();  // root writes anyway
    // For a user who can write anyway the target moves to /proc, which refuses new files to
    // everybody. The dialog lambda refers to this variable, so assigning to it later changes the
    // answer.
    std::string target = writable ? "/proc/no-such-folder/layout" : blocked + "/layout";
    int asked = 0;
    int chosen = 0;
    // The first entry answers the question about unsaved work, here with Yes, so New and Open both
    // go on to a save.
    setMainWindowDialogsForTests({[&](wxWindow*, const std::string&) {
                                      ++asked;
                                      return static_cast<int>(wxID_YES);
                                  },
                                  [&](wxWindow*, bool, const std::string&, const std::string&, std::string& path) {
                                      ++chosen;
                                      path = target;
                                      return true;
                                  }, {}});
    open();
    // The count is taken before adding anything, so the test does not depend on a new layout being
    // empty.
    const std::size_t empty = moduleCount();
    ASSERT_TRUE(window->canvas()->addModule("com.kestro.Constant", 20, 20));
    ASSERT_EQ(moduleCount(), empty + 1);
    // Adding a module marks the layout as modified, and without that mark there would be no
    // question to answer.
    ASSERT_EQ(instance->layoutModified.load(), 1);
    // Each command asks, hears Yes, tries to save and fails, and has to stop there. The added
    // module is still present and the layout still marked as modified, so the second command asks
    // again, which makes two questions.
    for (int id : {VorbelMainWindow::kNew, VorbelMainWindow::kOpen}) {
        command(id);
        EXPECT_EQ(moduleCount(), empty + 1) << id;
        EXPECT_EQ(instance->layoutModified.load(), 1) << id;
    }
    EXPECT_EQ(asked, 2);
    // Saved once to a good place: the prompt lets New go on.
    target = configHome() + "/kept.vorbel";
    command(VorbelMainWindow::kNew);
    EXPECT_TRUE(std::filesystem::exists(target));
    // The save worked this time, so New went through and the added Constant is gone.
    EXPECT_LE(moduleCount(), empty);
    // Gives the write right back; without it an ordinary user could not delete what lies in the
    // folder.
    std::filesystem::permissions(blocked, std::filesystem::perms::owner_all);
}

TEST_F(MainWindowOnDisplay, SaveAfterAFailedSaveAsksForAFileAgain) {
    std::string target = "/proc/no-such-folder/first.vorbel";
    int chosen = 0;
    setMainWindowDialogsForTests({{}, [&](wxWindow*, bool, const std::string&, const std::string&, std::string& path) {
                                      ++chosen;
                                      path = target;
                                      return true;
                                  }, {}});
    open();
    command(VorbelMainWindow::kSave);
    EXPECT_EQ(chosen, 1);
    // The failed save must not leave its path as the document's name. With the name still empty
    // the layout counts as untitled, so the next Save opens the dialog a second time.
    EXPECT_EQ(session->document()->getFileName(), "");
    target = configHome() + "/second.vorbel";
    command(VorbelMainWindow::kSave);
    EXPECT_EQ(chosen, 2);
    EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(MainWindowOnDisplay, AFileThatGivesNoLayoutLeavesTheOpenOne) {
    struct Case {
        const char* name;
        const char* text;  // null: no file
    };
    // Three ways to fail: the file is missing, it is not XML, or it breaks off inside a tag after
    // a group has begun.
    const Case cases[] = {
        {"nothing-here.vorbel", nullptr},
        {"garbage.vorbel", "not a layout at all"},
        {"cut.vorbel", "<?xml version=\"1.0\"?>\n<BoardLayout><VorbelGroup id=\"UID_1\""},
    };
    open();
    // A good file with two modules is opened first. Against that, a failed load that empties the
    // layout, replaces part of it or takes over the file name would be noticed.
    const std::string opened = configHome() + "/two.vorbel";
    std::ofstream(opened) << "<?xml version=\"1.0\"?>\n<BoardLayout scaleFactor=\"-1\">"
                             "<VorbelGroup id=\"UID_100\" displayName=\"Two\" processingMode=\"process\">"
                             "<Vorbel id=\"UID_101\" type=\"com.kestro.Constant\" displayName=\"A\"/>"
                             "<Vorbel id=\"UID_102\" type=\"com.kestro.Constant\" displayName=\"B\"/>"
                             "</VorbelGroup></BoardLayout>\n";
    window->openFile(opened);
    const std::string before = session->document()->getFileName();
    const std::size_t modules = moduleCount();
    ASSERT_EQ(modules, 2u);
    for (const Case& c : cases) {
        const std::string path = configHome() + "/" + c.name;
        if (c.text)
            std::ofstream(path) << c.text;
        window->openFile(path);
        EXPECT_EQ(session->document()->getFileName(), before) << c.name;
        EXPECT_EQ(moduleCount(), modules) << c.name;
    }
}

TEST_F(MainWindowOnDisplay, ReturnOnAPaletteLeafAddsAtTheClickPointThenTwentyFurther) {
    open();
    VorbelsTree* palette = window->palette();
    ASSERT_NE(palette, nullptr);
    pump(200);
    EXPECT_TRUE(palette->isOpen());
    // The leaf of the Constant: Building Blocks, Math, Constant.
    wxTreeItemId leaf;
    // Walks the tree with a stack of its own and stops at the first match. Items without
    // StringTreeData make the cast give null, and categories are passed over by isModule.
    std::vector<wxTreeItemId> stack{palette->tree()->GetRootItem()};
    while (!stack.empty() && !leaf.IsOk()) {
        const wxTreeItemId at = stack.back();
        stack.pop_back();
        auto* data = dynamic_cast<StringTreeData*>(palette->tree()->GetItemData(at));
        if (data && data->isModule && data->text == "com.kestro.Constant")
            leaf = at;
        // GetFirstChild and GetNextChild keep their place in this cookie, so each parent needs its
        // own.
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = palette->tree()->GetFirstChild(at, cookie); child.IsOk();
             child = palette->tree()->GetNextChild(at, cookie))
            stack.push_back(child);
    }
    ASSERT_TRUE(leaf.IsOk());
    wxWindow* canvas = window->canvas()->canvasWindow();
    // The click sets the point at which the next module is placed.
    gui_support::clickAt(canvas, 300, 200);
    palette->tree()->EnsureVisible(leaf);
    palette->tree()->SelectItem(leaf);
    palette->tree()->SetFocus();
    pump(50);
    // Sent directly rather than through key(), which would take the focus from the tree to the
    // canvas.
    runServing("timeout 10 xdotool key Return");
    runServing("timeout 10 xdotool key Return");
    std::vector<std::string> ids;
    layout().getChildIds(ids);
    std::vector<Geometry> places;
    for (const std::string& uid : ids)
        if (Vorbel* module = findVorbelByUID(uid); module && module->getTypeId() == "com.kestro.Constant")
            places.push_back(*module->getGeometry(0));
    ASSERT_EQ(places.size(), 2u);
    const wxSize size = canvas->GetClientSize();
    // Sorted by x so that the test does not rely on the order of the ids; the second module lies
    // further right.
    std::sort(places.begin(), places.end(), [](const Geometry& a, const Geometry& b) { return a.x < b.x; });
    // Module positions count from the middle of the canvas, with y growing upwards. On a canvas
    // 800 wide and, say, 540 high, a click at (300, 200) gives x = 300 - 400 = -100 and y = 270 -
    // 200 = 70. The next module goes 20 to the right and 20 down, to (-80, 50).
    EXPECT_FLOAT_EQ(places[0].x, 300.0f - static_cast<float>(size.GetWidth() / 2));
    EXPECT_FLOAT_EQ(places[0].y, static_cast<float>(size.GetHeight() / 2) - 200.0f);
    EXPECT_FLOAT_EQ(places[1].x, places[0].x + 20.0f);
    EXPECT_FLOAT_EQ(places[1].y, places[0].y - 20.0f);
    // One undo step each.
    auto* commands = dynamic_cast<CommandHistory*>(instance->getCommandProcessor());
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands->size(), 2u);
    // The history counts the type, sorted at the next idle tick.
    pump(100);
    const auto rows = palette->historyRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().first, "Constant");
    // At least 2 rather than exactly 2, because the counts are kept in the toolkit's
    // configuration, which the tests of this program share.
    EXPECT_GE(rows.front().second, 2);
    EXPECT_GE(toolkitConfig()->ReadLong("/History/com.kestro.Constant", 0), 2);
    // For a look by eye: the editor with the two modules and the palette.
    const wxImage shot = gui_support::grab(wxRect(0, 0, 1400, 700));
    shot.SaveFile(wxString::FromUTF8(vorbel::test::besideTestProgram("main-window.png")), wxBITMAP_TYPE_PNG);
}

// The palette's search: "level meter", then "Use Next" adds a Level Meter.
TEST_F(MainWindowOnDisplay, UseNextAddsTheFoundTypeAtTwentyTwenty) {
    open();
    VorbelsTree* palette = window->palette();
    ASSERT_NE(palette, nullptr);
    pump(200);
    ASSERT_NE(palette->searcher(), nullptr);
    // With nothing selected at the start, the selection checked at the end must come from the
    // search.
    palette->tree()->UnselectAll();
    // ChangeValue, unlike SetValue, sends no text event, so what follows is the work of the click.
    // The lower-case text also shows that the search ignores case.
    palette->searcher()->searchText->ChangeValue("level meter");
    wxWindow* useNext = palette->FindWindow(VorbelsTree::kUseNextId);
    ASSERT_NE(useNext, nullptr);
    gui_support::clickCentre(useNext);
    Vorbel* added = nullptr;
    // The module arrives some time after the click, so the layout is searched again until one of
    // the wanted type is there or the wait runs out.
    EXPECT_TRUE(gui_support::pumpUntil([&] {
        std::vector<std::string> ids;
        layout().getChildIds(ids);
        for (const std::string& uid : ids)
            if (Vorbel* m = findVorbelByUID(uid); m && m->getTypeId() == "com.kestro.AudioLevelMeter")
                added = m;
        return added != nullptr;
    }));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(std::string(palette->tree()->GetItemText(palette->tree()->GetSelection()).utf8_str()), "Level Meter");
    // Placed as an activated leaf is (the Return test checks where): one module, one undo step.
    auto* commands = dynamic_cast<CommandHistory*>(instance->getCommandProcessor());
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands->size(), 1u);
    const wxImage shot = gui_support::grab(palette->GetScreenRect());
    shot.SaveFile(wxString::FromUTF8(vorbel::test::besideTestProgram("palette-search.png")), wxBITMAP_TYPE_PNG);
}

TEST_F(MainWindowOnDisplay, ThePaletteListsEveryCatalogueLeafOnce) {
    open();
    VorbelsTree* palette = window->palette();
    ASSERT_NE(palette, nullptr);
    std::vector<VorbelInfo> all;
    Factory::get()->getList(all);
    // Entries with the same path share one leaf, so the leaf count is compared with the distinct
    // paths and not with the length of the list.
    std::set<std::string> paths;
    std::size_t builtin = 0;
    for (const VorbelInfo& info : all) {
        paths.insert(info.path);
        // Adds 1 for a type id that starts with "com.kestro." unless its path starts with "Plugin
        // Device"; rfind with position 0 tests just the beginning of the string.
        builtin += info.typeId.rfind("com.kestro.", 0) == 0 && info.path.rfind("Plugin Device", 0) != 0;
    }
    EXPECT_EQ(palette->leafCount(), paths.size());
#if VORBEL_DOUBLE_SAMPLES
    // This count and the one in the other branch are fixed on purpose: whoever adds or removes a
    // built-in module has to change them. Double samples bring 61 more entries, 583 against 522.
    EXPECT_EQ(builtin, 583u);
    EXPECT_EQ(all.size() - paths.size(), 1u);  // two entries share a path
#else
    EXPECT_EQ(builtin, 522u);
    EXPECT_EQ(all.size() - paths.size(), 0u);
#endif
    // Two records of one path: the leaf stays until the last goes.
    std::vector<VorbelInfo> twins = {VorbelInfo("test.one", "One", "Zz Test\tTwin", "", false),
                                     VorbelInfo("test.two", "Two", "Zz Test\tTwin", "", false)};
    // The levels of these paths are separated by a real tab. The two twins add one leaf between
    // them, and removing the first record must not take it away from the second.
    const std::size_t before = palette->leafCount();
    palette->entriesAdded(twins);
    EXPECT_EQ(palette->leafCount(), before + 1);
    std::vector<VorbelInfo> first = {twins[0]};
    palette->entriesRemoved(first);
    EXPECT_EQ(palette->leafCount(), before + 1);
    std::vector<VorbelInfo> second = {twins[1]};
    palette->entriesRemoved(second);
    EXPECT_EQ(palette->leafCount(), before);
    // The emptied category went with it.
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = palette->tree()->GetFirstChild(palette->tree()->GetRootItem(), cookie); child.IsOk();
         child = palette->tree()->GetNextChild(palette->tree()->GetRootItem(), cookie))
        EXPECT_NE(palette->tree()->GetItemText(child), "Zz Test");
}

// A group whose display path is a category's own path ("Groups", where the
// groups without one go, or "MIDI"): the group is a leaf beside the
// category, and either leaves with its own records only.
TEST_F(MainWindowOnDisplay, AGroupAtACategorysPathIsALeafBesideIt) {
    open();
    VorbelsTree* palette = window->palette();
    ASSERT_NE(palette, nullptr);
    wxTreeCtrl* tree = palette->tree();
    // The root's items labelled "Zz Test": the type id of a leaf, "+" and
    // the labels of its children for a category.
    auto shown = [tree] {
        // A multiset ignores the order of the items but keeps duplicates, so a second category
        // with the same contents would be seen.
        std::multiset<std::string> items;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie); item.IsOk();
             item = tree->GetNextChild(tree->GetRootItem(), cookie)) {
            if (tree->GetItemText(item) != "Zz Test")
                continue;
            auto* data = dynamic_cast<StringTreeData*>(tree->GetItemData(item));
            // A category holding the one leaf Inner gives "+ Inner"; the group's leaf has no
            // children and gives its type id alone.
            std::string text = data && data->isModule ? data->text : "+";
            wxTreeItemIdValue inner;
            for (wxTreeItemId child = tree->GetFirstChild(item, inner); child.IsOk();
                 child = tree->GetNextChild(item, inner))
                text += " " + std::string(tree->GetItemText(child).utf8_str());
            items.insert(text);
        }
        return items;
    };
    std::vector<VorbelInfo> category = {VorbelInfo("test.inner", "Inner", "Zz Test\tInner", "", false)};
    // Its path has no tab, so it is the same text as the category's label; the last argument marks
    // it as a group.
    std::vector<VorbelInfo> group = {VorbelInfo("com.kestro.groups.zz", "Zz Test", "Zz Test", "", true)};
    // Both orders are tried, since whichever comes second finds an item with its label already
    // there and must not be merged into it.
    for (const bool groupFirst : {false, true}) {
        SCOPED_TRACE(groupFirst ? "the group first" : "the category first");
        const std::size_t before = palette->leafCount();
        palette->entriesAdded(groupFirst ? group : category);
        palette->entriesAdded(groupFirst ? category : group);
        EXPECT_EQ(palette->leafCount(), before + 2);
        EXPECT_EQ(shown(), (std::multiset<std::string>{"+ Inner", "com.kestro.groups.zz"}));
        palette->entriesRemoved(group);
        EXPECT_EQ(palette->leafCount(), before + 1);
        EXPECT_EQ(shown(), std::multiset<std::string>{"+ Inner"});
        // The group is put back so that this time the category can leave first. Leaves above the
        // starting count go 2, 1, 2, 1 and 0.
        palette->entriesAdded(group);
        palette->entriesRemoved(category);
        EXPECT_EQ(palette->leafCount(), before + 1);
        EXPECT_EQ(shown(), std::multiset<std::string>{"com.kestro.groups.zz"});
        palette->entriesRemoved(group);
        EXPECT_EQ(palette->leafCount(), before);
        EXPECT_TRUE(shown().empty());
    }
}

TEST_F(MainWindowOnDisplay, PaletteCommandClosesAndOpensTheDrawer) {
    open();
    pump(200);
    ASSERT_TRUE(window->palette()->isOpen());
    key("ctrl+b");
    EXPECT_FALSE(window->palette()->isOpen());
    EXPECT_FALSE(window->palette()->IsShown());
    key("ctrl+b");
    EXPECT_TRUE(window->palette()->isOpen());
    // It stands against the editor's window, inset 20 from the top.
    const wxRect editor = frame->GetScreenRect();
    const wxRect drawer = window->palette()->GetScreenRect();
    // GetRight gives the last pixel inside the rectangle, hence the 1: a drawer ending at 399
    // touches an editor that begins at 400.
    EXPECT_EQ(drawer.GetRight() + 1, editor.GetLeft());
    EXPECT_EQ(drawer.GetTop(), editor.GetTop() + 20);
}

TEST_F(MainWindowOnDisplay, CloseTwiceReleasesOnce) {
    open();
    window->close();
    // The second call finds palette and canvas already released and has to cope with that.
    // TearDown still deletes the frame afterwards.
    window->close();
    EXPECT_EQ(window->palette(), nullptr);
    EXPECT_EQ(window->canvas(), nullptr);
}

} // namespace kestro::test::main_window_test

namespace kestro::test::main_window_test {

TEST_F(MainWindowOnDisplay, APostedTextShowsAtTheNextTick) {
    open();
    window->postStatusText("Cannot create vorbel");
    // Called by hand so that the test need not wait for the tick that moves a posted text into the
    // status row.
    window->OnIdle(10.0);
    EXPECT_EQ(statusText(), "Cannot create vorbel");
}

TEST_F(MainWindowOnDisplay, AboutBoxShowsTheCreditsAndCloses) {
    open();
    std::string title;
    // The command below returns only when the modal dialog is closed, so the click on OK is
    // scheduled beforehand and runs from the dialog's own event loop.
    gui_support::after(600, [&] {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(top); dialog && dialog->IsModal()) {
                title = std::string(dialog->GetTitle().utf8_str());
                const wxImage shot = gui_support::grab(dialog->GetScreenRect());
                shot.SaveFile(wxString::FromUTF8(vorbel::test::besideTestProgram("about-box.png")),
                              wxBITMAP_TYPE_PNG);
                if (wxWindow* ok = wxWindow::FindWindowById(wxID_OK, dialog))
                    gui_support::clickCentre(ok);
            }
    });
    // The hang guard stops with the test: left running, it would end a
    // later test's dialog.
    wxTimer hung;
    hung.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(top); dialog && dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
    });
    // Far later than the click at 600 ms, so it takes effect only if OK did not close the dialog.
    hung.StartOnce(8000);
    command(VorbelMainWindow::kAbout);
    // The title is still empty if no modal dialog was found.
    EXPECT_EQ(title, "About Kestro Vorbel");
}

TEST(DropSource, TheIconIsTheLabelsWidthAndSixtyFourHigh) {
    // A memory DC needs a bitmap before it can measure text, and one pixel is enough. The width
    // matches only while labelIcon draws in this same normal font.
    wxBitmap probe(1, 1);
    wxMemoryDC dc(probe);
    dc.SetFont(*wxNORMAL_FONT);
    for (const char* label : {"Constant", "A much longer label of a module type"}) {
        const wxIcon icon = DropSourceEx::labelIcon(label);
        EXPECT_EQ(icon.GetWidth(), dc.GetTextExtent(label).GetWidth()) << label;
        EXPECT_EQ(icon.GetHeight(), 64) << label;
    }
}

TEST(DroppedText, OnlyOneShortLineNamesAType) {
    // A bad text is refused whole, not cut down: the one with a line break gives an empty string
    // and not its first line. The limit lies between 1024 characters, accepted, and 1025, refused.
    EXPECT_EQ(PlainCanvas::typeIdFromDrop("com.kestro.Constant"), "com.kestro.Constant");
    EXPECT_EQ(PlainCanvas::typeIdFromDrop(""), "");
    EXPECT_EQ(PlainCanvas::typeIdFromDrop("com.kestro.Constant\nrm -rf"), "");
    EXPECT_EQ(PlainCanvas::typeIdFromDrop(std::string(1025, 'a')), "");
    EXPECT_EQ(PlainCanvas::typeIdFromDrop(std::string(1024, 'a')), std::string(1024, 'a'));
    // The length 3 is needed, since a plain literal would end at the NUL and pass as "a".
    EXPECT_EQ(PlainCanvas::typeIdFromDrop(std::string("a\0b", 3)), "");
}

} // namespace kestro::test::main_window_test

namespace kestro::test::main_window_test {

TEST_F(MainWindowOnDisplay, ClearFileHistoryEmptiesTheRecentFiles) {
    open();
    window->fileHistory().AddFileToHistory("/tmp/a.vorbel");
    window->fileHistory().AddFileToHistory("/tmp/b.vorbel");
    // The file added last stands first, which also shows that there is something to clear.
    EXPECT_EQ(window->fileHistory().GetHistoryFile(0), "/tmp/b.vorbel");
    command(VorbelMainWindow::kClearHistory);
    EXPECT_EQ(window->fileHistory().GetCount(), 0u);
}

TEST_F(MainWindowOnDisplay, ThePlayKeyKeepsTheButtonWithTheEngine) {
    open();
    wxWindow* button = wxWindow::FindWindowById(VorbelMainWindow::kPlayButton, window);
    ASSERT_NE(button, nullptr);
    // Two presses cover both directions. The test does not demand that playing starts, which may
    // depend on the machine's audio device; it asks that the button and the status text agree with
    // the device manager after each press.
    for (int press = 0; press < 2; ++press) {
        key("ctrl+space");
        const bool playing = DeviceManager::instance().isPlaying(instance, true);
        EXPECT_EQ(static_cast<KButton*>(button)->isToggled(), playing) << press;
        EXPECT_EQ(statusText(), playing ? "Playing" : "Stopped") << press;
    }
}

} // namespace kestro::test::main_window_test

namespace kestro::test::main_window_test {

TEST_F(MainWindowOnDisplay, UndoAndRedoLabelsFollowTheHistory) {
    open();
    wxMenu* edit = menuOf("Edit");
    ASSERT_NE(edit, nullptr);
    // The menu takes its state from the history in OnIdle, so the test calls it by hand after each
    // change before looking.
    window->OnIdle(10.0);
    EXPECT_FALSE(edit->IsEnabled(VorbelMainWindow::kUndo));
    ASSERT_TRUE(window->canvas()->addModule("com.kestro.Constant", 20, 20));
    window->OnIdle(10.0);
    EXPECT_TRUE(edit->IsEnabled(VorbelMainWindow::kUndo));
    // The label now says more than the bare "Undo" that it shows with an empty history.
    EXPECT_NE(edit->GetLabel(VorbelMainWindow::kUndo), "Undo");
    EXPECT_FALSE(edit->IsEnabled(VorbelMainWindow::kRedo));
    // Undoing the single step swaps the two: nothing is left to undo and one step can be redone.
    key("ctrl+z");
    window->OnIdle(10.0);
    EXPECT_FALSE(edit->IsEnabled(VorbelMainWindow::kUndo));
    EXPECT_TRUE(edit->IsEnabled(VorbelMainWindow::kRedo));
}

} // namespace kestro::test::main_window_test

namespace kestro::test::main_window_test {

TEST_F(MainWindowOnDisplay, HelpContentOpensTheBundlesHelpPage) {
    std::vector<std::string> opened;
    // Takes the place of the launcher, so no browser opens and the address can be checked.
    setHelpLauncherForTests([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    open();
    command(VorbelMainWindow::kHelpContent);
    // Cleared before the assertions, because the lambda refers to a local and a failing ASSERT
    // leaves the test at once.
    setHelpLauncherForTests({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("file:///", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("/help/index.html"), std::string::npos) << opened[0];
    EXPECT_TRUE(std::filesystem::exists(opened[0].substr(7)));
}

} // namespace kestro::test::main_window_test
