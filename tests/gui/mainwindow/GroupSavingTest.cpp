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

TEST(GroupSavingPath, TheLastLevelBecomesTheFileName) {
    const struct {
        const char* path;
        const char* saved;
    } cases[] = {{"Mine\\tDrums", "Mine\\tKit"}, {"A\\tB\\tC", "A\\tB\\tKit"}, {"Plain", "Plain"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(savedGroupDisplayPath(c.path, "Kit"), c.saved) << c.path;
}

class GroupSaving : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<vorbelctl::HeadlessSession>();
        frame = new wxFrame(nullptr, wxID_ANY, "group saving", wxPoint(400, 50), wxSize(800, 600));
        window = new VorbelMainWindow(session->instance(), frame, VorbelMainWindow::kWindowId, wxPoint(0, 0),
                                      wxSize(800, 600), 0, "panel");
        session->instance()->mainWindow = window;
        window->buildGUI(-1);
    }
    void TearDown() override {
        delete frame;
        session->instance()->mainWindow = nullptr;
        setMainWindowDialogsForTests({});
        session.reset();
    }
    void chooseFile(const std::string& path) {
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
    std::filesystem::remove(path);
    chooseFile(path);
    ASSERT_TRUE(saveGroupFile(*window, &group));
    EXPECT_EQ(group.getTypeId(), "com.kestro.groups.vorbel-kit");
    EXPECT_EQ(group.getName(), "vorbel-kit");
    EXPECT_EQ(group.getDisplayPath(), "Mine\\tvorbel-kit");
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("com.kestro.groups.vorbel-kit"), std::string::npos);
    std::filesystem::remove(path);
}

TEST_F(GroupSaving, AFailedWriteLeavesTheGroupAsItWas) {
    VorbelGroup& group = *session->document()->getLayout();
    group.setDisplayPath("Mine\\tDrums");
    const std::string typeId = group.getTypeId();
    const std::string name = group.getName();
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
    std::ofstream(path, std::ios::binary) << old;
    chooseFile(path);
    {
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
    setMainWindowDialogsForTests({{}, [](wxWindow*, bool, const std::string&, const std::string&, std::string&) {
                                      return false;
                                  }, {}});
    EXPECT_FALSE(saveGroupFile(*window, &group));
    chooseFile("");
    EXPECT_FALSE(saveGroupFile(*window, &group));
    EXPECT_EQ(group.getTypeId(), typeId);
}

} // namespace kestro::test::group_saving_test
