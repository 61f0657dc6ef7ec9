// The key bindings and the clipboard on a display (label gui: run under
// xvfb-run -a): keys typed with xdotool reach the main window as command
// ids, except in a focused text field; the clipboard meets xclip.

#include "gui/editing/CommandManager.h"
#include "gui/editing/WxClipboard.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace kestro::test {
namespace editing_keys_display_test {

class KeysApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Runs a shell command on another thread while this one serves the
// toolkit's events (the clipboard owner must answer xclip); its output.
std::string runServing(const std::string& command) {
    // The output goes through a file: a helper that stays behind (xclip
    // serving a selection) would keep a pipe open. A file of its own, as
    // other tests run side by side.
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/serving.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const int status = std::system((command + " > '" + path + "' 2>/dev/null").c_str());
        (void)status;
        done.store(true);
    });
    while (!done.load()) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    for (int i = 0; i < 20; ++i) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string out;
    {
        std::ifstream in(path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path.c_str());
    return out;
}

class EditingKeysOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wxApp::SetInstance(new KeysApp());
        static int argc = 1;
        static char name[] = "test_gui_editing";
        static char* argv[] = {name, nullptr};
        started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }
    static void TearDownTestSuite() {
        if (started) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }

    void SetUp() override {
        ASSERT_TRUE(started) << "needs a display: run under xvfb-run -a";
        frame = new wxFrame(nullptr, wxID_ANY, title);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        canvas = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(200, 100), wxWANTS_CHARS);
        field = new wxTextCtrl(frame, wxID_ANY, "abc");
        sizer->Add(canvas, 1, wxEXPAND);
        sizer->Add(field, 0, wxEXPAND);
        frame->SetSizer(sizer);
        CommandManager::instance().install(frame);
        frame->Bind(wxEVT_MENU, [this](wxCommandEvent& event) { ids.push_back(event.GetId()); });
        frame->Show();
        frame->Raise();
        runServing("timeout 10 xdotool search --sync --name '" + title + "' windowactivate --sync; true");
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        wxTheApp->Yield(true);
    }

    // The ids the frame got for one key typed with the focus in target.
    std::vector<int> press(wxWindow* target, const std::string& key) {
        if (wxWindow::FindFocus() != target)
            target->SetFocus();
        runServing("timeout 10 xdotool key --clearmodifiers " + key);
        std::vector<int> got;
        got.swap(ids);
        return got;
    }

    static bool started;
    const std::string title = "Vorbel editing keys";
    wxFrame* frame = nullptr;
    wxPanel* canvas = nullptr;
    wxTextCtrl* field = nullptr;
    std::vector<int> ids;
};

bool EditingKeysOnDisplay::started = false;

TEST_F(EditingKeysOnDisplay, KeysBecomeTheirCommandIds) {
    const struct {
        const char* key;
        std::vector<int> ids;
    } cases[] = {
        {"ctrl+z", {5007}},       {"ctrl+shift+z", {5008}}, {"ctrl+space", {1030}}, {"space", {}},
        {"BackSpace", {1034}},    {"Delete", {1034}},       {"ctrl+x", {5031}},     {"ctrl+c", {5032}},
        {"ctrl+v", {5033}},       {"ctrl+d", {1028}},       {"Tab", {1044}},        {"ctrl+Up", {1040}},
        {"Page_Up", {1040}},      {"Up", {1038}},           {"alt+z", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(press(canvas, c.key), c.ids) << c.key;
}

TEST_F(EditingKeysOnDisplay, InTheFocusedFieldOnlyTheTextChanges) {
    field->SetFocus();
    runServing("true");
    // The field selects its text when it takes the focus.
    field->SetSelection(3, 3);
    EXPECT_EQ(press(field, "BackSpace"), std::vector<int>{});
    EXPECT_EQ(field->GetValue(), "ab");
    EXPECT_EQ(press(field, "space"), std::vector<int>{});
    EXPECT_EQ(field->GetValue(), "ab ");
}

TEST_F(EditingKeysOnDisplay, ASecondWindowGetsTheSameTableWithoutTheDefaultsAgain) {
    const int inserted = CommandManager::instance().defaultsInserted();
    auto* second = new wxFrame(nullptr, wxID_ANY, "second");
    CommandManager::instance().install(second);
    EXPECT_EQ(CommandManager::instance().defaultsInserted(), inserted);
    EXPECT_EQ(CommandManager::instance().bindings().entries().size(), KeyBindings::kDefaultCount);
    second->Destroy();
}

TEST_F(EditingKeysOnDisplay, ClipboardTextIsLatin1BothWays) {
    WxClipboard clipboard;
    ASSERT_TRUE(clipboard.setText("<VorbelSelection name=\"Caf\xe9\"/>"));
    EXPECT_EQ(runServing("timeout 5 xclip -o -selection clipboard"), "<VorbelSelection name=\"Caf\xc3\xa9\"/>");

    runServing("printf 'Gr\\303\\274\\303\\237e' | timeout 5 xclip -i -selection clipboard");
    std::string text;
    ASSERT_TRUE(clipboard.getText(text));
    EXPECT_EQ(text, "Gr\xfc\xdf" "e");
    clipboard.clear();
}

} // namespace editing_keys_display_test
} // namespace kestro::test
