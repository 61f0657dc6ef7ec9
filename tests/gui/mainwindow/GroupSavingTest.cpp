// Saving a group as a group file from the main window: the group's new
// identity, and a failed write that leaves it as it was.

#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/mainwindow/GroupSaving.h"
#include "gui/mainwindow/MainWindowDialogs.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "persistence/VorbelDocument.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/persistence/FileSizeLimit.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <wx/frame.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kestro::test::group_saving_test {

// Checks how saving a group to a file renames the group, what a cancelled or failed save leaves
// behind, and which file name the dialog is offered. The fixture builds a main window on a
// headless session, and the group being saved is the session's top layout. A test replaces the
// dialogs through setMainWindowDialogsForTests, where the second entry answers the file dialog and
// the third the overwrite question. It then calls saveGroupFile and compares the result, the
// group's identity and the files on disk. The replaced dialogs are shared by the whole program, so
// TearDown takes them out again.
TEST(GroupSavingPath, TheLastLevelBecomesTheFileName) {
    // The separator is two characters, a backslash and a 't', not a tab. With "Kit", A\tB\tC
    // becomes A\tB\tKit; a path of one level or an empty one comes back unchanged.
    const struct {
        const char* path;
        const char* saved;
    } cases[] = {{"Mine\\tDrums", "Mine\\tKit"}, {"A\\tB\\tC", "A\\tB\\tKit"}, {"Plain", "Plain"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(savedGroupDisplayPath(c.path, "Kit"), c.saved) << c.path;
}

// The frame is the parent of the window, so deleting the frame destroys both. The fixture owns the
// frame and the session; window is just a pointer into the frame.
class GroupSaving : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<vorbelctl::HeadlessSession>();
        frame = new wxFrame(nullptr, wxID_ANY, "group saving", wxPoint(400, 50), wxSize(800, 600));
        window = new VorbelMainWindow(session->instance(), frame, VorbelMainWindow::kWindowId, wxPoint(0, 0),
                                      wxSize(800, 600), 0, "panel");
        // TearDown has to undo this assignment, because the window goes with the frame while the
        // instance lives on until the session is reset.
        session->instance()->mainWindow = window;
        window->buildGUI(-1);
    }
    void TearDown() override {
        // The window was built on the session's instance, so it goes first and the session last.
        delete frame;
        session->instance()->mainWindow = nullptr;
        setMainWindowDialogsForTests({});
        session.reset();
    }
    void chooseFile(const std::string& path) {
        // Plays a user who picks this path: it is written to the last argument and true means
        // confirmed. The path is captured by copy because the dialog runs after chooseFile has
        // returned.
        setMainWindowDialogsForTests({{}, [path](wxWindow*, bool, const std::string&, const std::string&,
                                                 std::string& chosen) {
                                          chosen = path;
                                          return true;
                                      }, {}});
    }
    std::unique_ptr<vorbelctl::HeadlessSession> session;
    wxFrame* frame = nullptr;
    VorbelMainWindow* window = nullptr;
};

TEST_F(GroupSaving, TheGroupTakesTheFileName) {
    VorbelGroup& group = *session->document()->getLayout();
    group.setDisplayPath("Mine\\tDrums");
    const std::string path = std::filesystem::temp_directory_path() / "vorbel-kit.vgrp";
    // A file left from an earlier run could otherwise satisfy the text check below.
    std::filesystem::remove(path);
    chooseFile(path);
    ASSERT_TRUE(saveGroupFile(*window, &group));
    // The file name without its extension, vorbel-kit, ends up in three places: behind
    // "com.kestro.groups." in the type id, as the name, and as the last level of the display path,
    // where "Mine" stays.
    EXPECT_EQ(group.getTypeId(), "com.kestro.groups.vorbel-kit");
    EXPECT_EQ(group.getName(), "vorbel-kit");
    EXPECT_EQ(group.getDisplayPath(), "Mine\\tvorbel-kit");
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The file must carry the new type id as well, not just the group in memory.
    EXPECT_NE(text.find("com.kestro.groups.vorbel-kit"), std::string::npos);
    std::filesystem::remove(path);
}

TEST_F(GroupSaving, AFailedWriteLeavesTheGroupAsItWas) {
    VorbelGroup& group = *session->document()->getLayout();
    group.setDisplayPath("Mine\\tDrums");
    const std::string typeId = group.getTypeId();
    const std::string name = group.getName();
    // /proc accepts no new folders or files, even from root, so the write fails whoever runs the
    // test.
    chooseFile("/proc/no-such-folder/kit.vgrp");
    EXPECT_FALSE(saveGroupFile(*window, &group));
    EXPECT_EQ(group.getTypeId(), typeId);
    EXPECT_EQ(group.getName(), name);
    EXPECT_EQ(group.getDisplayPath(), "Mine\\tDrums");
}

// Saving over a group file on a disk that fills: the file keeps the group
// saved before, and nothing else is left in its folder.
TEST_F(GroupSaving, AFailedWriteOverAGroupFileKeepsTheOldOne) {
    VorbelGroup& group = *session->document()->getLayout();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vorbel-group-saving";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = folder / "kit.vgrp";
    const std::string old = "<?xml version=\"1.0\"?>\n<BoardLayout>" + std::string(200, ' ') + "</BoardLayout>\n";
    // The temporary stream closes at the end of the statement, so the old file is complete before
    // the save starts.
    std::ofstream(path, std::ios::binary) << old;
    chooseFile(path);
    {
        // The old text is more than 200 bytes long, well above 64. The limit lives inside these
        // braces, so it is gone before the checks read the folder.
        FileSizeLimit full(64);
        EXPECT_FALSE(saveGroupFile(*window, &group));
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), old);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
    std::filesystem::remove_all(folder);
}

TEST_F(GroupSaving, CancelOrAnEmptyNameChangesNothing) {
    VorbelGroup& group = *session->document()->getLayout();
    const std::string typeId = group.getTypeId();
    // Two ways of choosing nothing: here the dialog returns false, while chooseFile("") below
    // returns true with an empty name.
    setMainWindowDialogsForTests({{}, [](wxWindow*, bool, const std::string&, const std::string&, std::string&) {
                                      return false;
                                  }, {}});
    EXPECT_FALSE(saveGroupFile(*window, &group));
    chooseFile("");
    EXPECT_FALSE(saveGroupFile(*window, &group));
    EXPECT_EQ(group.getTypeId(), typeId);
}

// The file dialog is offered the group's name as a file name: one with a
// '/' was cut by the toolkit to what follows the last one.
TEST_F(GroupSaving, TheProposedNameIsTheWholeGroupName) {
    VorbelGroup& group = *session->document()->getLayout();
    // Each '/' turns into '_' and .vgrp is appended, so "../../x" is offered as ".._.._x.vgrp".
    // Dots, spaces and UTF-8 bytes stay as they are.
    const struct {
        const char* name;
        const char* proposed;
    } cases[] = {{"Kit", "Kit.vgrp"},
                 {"Bass/Lead", "Bass_Lead.vgrp"},
                 {"../../x", ".._.._x.vgrp"},
                 {"Caf\xc3\xa9 //", "Caf\xc3\xa9 __.vgrp"}};
    for (const auto& c : cases) {
        group.applyName(c.name);
        // Stays "none" if the dialog is not reached, which matches no expected name.
        std::string proposed = "none";
        setMainWindowDialogsForTests({{}, [&proposed](wxWindow*, bool, const std::string&, const std::string& name,
                                                      std::string&) {
                                          proposed = name;
                                          return false;
                                      }, {}});
        EXPECT_FALSE(saveGroupFile(*window, &group));
        EXPECT_EQ(proposed, c.proposed) << c.name;
        EXPECT_EQ(group.getName(), c.name) << "cancelled";
    }
}

// The library takes files named *.vgrp only: a name chosen without it gets
// it, and an existing file of that name is replaced only when the user says
// so (the file dialog asked about the other name).
TEST_F(GroupSaving, ANameWithoutTheExtensionGetsIt) {
    VorbelGroup& group = *session->document()->getLayout();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vorbel-group-extension";
    // Just a final .vgrp counts as the extension: "kit.vgrp.bak" gets another one, and so does
    // ".vgrp", which has nothing in front of it. The type id is the saved name without that last
    // .vgrp, hence the two dots in "com.kestro.groups..vgrp".
    const struct {
        const char* chosen;
        const char* saved;
        const char* typeId;
        const char* existing;  // the saved file's bytes before, or null
        // The reply to the overwrite question; it matters in the last two rows, where a file
        // exists.
        bool answer;
        bool written;
    } cases[] = {
        {"kit", "kit.vgrp", "com.kestro.groups.kit", nullptr, false, true},
        {"kit.vgrp", "kit.vgrp", "com.kestro.groups.kit", nullptr, false, true},
        {"my.kit", "my.kit.vgrp", "com.kestro.groups.my.kit", nullptr, false, true},
        {"kit.vgrp.bak", "kit.vgrp.bak.vgrp", "com.kestro.groups.kit.vgrp.bak", nullptr, false, true},
        {".vgrp", ".vgrp.vgrp", "com.kestro.groups..vgrp", nullptr, false, true},
        {"kit", "kit.vgrp", "com.kestro.groups.kit", "older", true, true},
        {"kit", "kit.vgrp", "com.kestro.groups.kit", "older", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + (c.existing ? " over a file" : ""));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (c.existing)
            std::ofstream(folder / c.saved, std::ios::binary) << c.existing;
        std::vector<std::string> asked;
        const bool answer = c.answer;
        // The lambdas refer to locals of this pass, so each pass installs new ones before it
        // saves.
        setMainWindowDialogsForTests({{},
                                      [&](wxWindow*, bool, const std::string&, const std::string&,
                                          std::string& chosen) {
                                          chosen = (folder / c.chosen).string();
                                          return true;
                                      },
                                      [&](wxWindow*, const std::string& question, const std::string&) {
                                          asked.push_back(question);
                                          return answer;
                                      },
                                      {},
                                      {}});
        // Read on each pass, since earlier rows have already renamed this same group.
        const std::string typeId = group.getTypeId();
        EXPECT_EQ(saveGroupFile(*window, &group), c.written);
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path().filename().string());
        // One file under the full name: a second one called "kit", or a leftover of the write,
        // would fail here.
        EXPECT_EQ(files, std::vector<std::string>{c.saved});
        std::ifstream in(folder / c.saved, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (c.existing)
            EXPECT_EQ(asked, std::vector<std::string>{(folder / c.saved).string() + " exists, Overwrite?"});
        else
            EXPECT_TRUE(asked.empty());
        if (c.written) {
            EXPECT_EQ(group.getTypeId(), c.typeId);
            EXPECT_NE(text.find(std::string("type=\"") + c.typeId + "\""), std::string::npos) << text;
        } else {
            // After a refusal the group keeps its type id and the file its old bytes, "older".
            EXPECT_EQ(group.getTypeId(), typeId);
            EXPECT_EQ(text, c.existing);
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace kestro::test::group_saving_test
