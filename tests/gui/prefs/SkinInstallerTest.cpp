// Skins from zip archives written by python's zipfile (make_skin_zips.py):
// both layouts, the names and files taken, the later archive winning, and
// archives whose names would leave the skin's folder refused whole.

#include "engine/files/MessageBox.h"
#include "gui/prefs/SkinInstallDialog.h"
#include "gui/prefs/SkinInstaller.h"
#include "plugin/app/services/Skin.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/prefs/PrefsFixture.h"
#include "tests/persistence/FileSizeLimit.h"

#include <wx/radiobox.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace kestro::test::skin_installer_test {

namespace fs = std::filesystem;

// Reads the bytes unconverted. A file that can't be opened gives an empty string, not an error, so
// a comparison proves something only when the expected text isn't empty.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One level deep, subfolders listed by name like files. With the error code a missing folder gives
// an empty set instead of throwing.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// The archives are written afresh for each test, and the process-wide Skin and message box are
// pointed at this fixture's folders and recorder, then put back in TearDown.
class SkinInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string script = vorbel::test::besideTestProgram(VORBEL_PREFS_DATA) + "/make_skin_zips.py";
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // archives.
        ASSERT_EQ(std::system(("python3 '" + script + "' '" + zips.path() + "'").c_str()), 0);
        fs::create_directories(user + "/Skins");
        Skin::release();
        // Of the three folders only the first is given. Its position is the 0 that the tests pass
        // to install and expect back from skinFolders.
        Skin::setFolders(vorbel::test::besideTestProgram(VORBEL_BUNDLE_RESOURCES), {user, "", ""});
        setMessageBox(&messages);
    }
    void TearDown() override {
        // messages dies with the fixture, so the global pointer to it has to go first.
        setMessageBox(nullptr);
        Skin::release();
        Skin::setFolders(vorbel::test::besideTestProgram(VORBEL_BUNDLE_RESOURCES), {});
        Skin::instance().load("default");
    }
    std::string zip(const std::string& name) const { return zips / (name + ".zip"); }
    std::string skinFolder(const std::string& name) const { return user + "/Skins/" + name; }
    // examineAll yields one archive per skin name, so when two archives hold the same skin the
    // choice is made before anything is installed. The result of install is dropped here; tests
    // that use this helper look at the folders instead.
    void installAll(const std::vector<std::string>& names) {
        std::vector<std::string> archives;
        for (const std::string& name : names)
            archives.push_back(zip(name));
        for (const auto& [skin, archive] : SkinInstaller::examineAll(archives))
            SkinInstaller::install(skin, archive, user, 0);
    }

    TempFolder zips;
    TempFolder data;
    // Initialised from data, so it must stay declared after it.
    const std::string user = data / "Kestro/Vorbel";
    RecordingMessages messages;
};

TEST_F(SkinInstallerTest, LayoutsGiveTheSkinsNameAndItsOwnFilesOnly) {
    struct Case {
        const char* archive;
        const char* name;
        std::set<std::string> files;
    };
    // The skin's name need not be the archive's: other.zip gives Blue, while flat.zip gives flat.
    const Case cases[] = {
        {"other", "Blue", {"skin", "a.png"}},
        {"upper", "Upper", {"skin", "b.txt"}},
        {"flat", "flat", {"skin", "img.png"}},
        {"big", "Big", {"skin", "large.bin"}},
    };
    for (const Case& c : cases) {
        std::string name;
        ASSERT_TRUE(SkinInstaller::examine(zip(c.archive), name)) << c.archive;
        EXPECT_EQ(name, c.name);
        installAll({c.archive});
        EXPECT_EQ(filesIn(skinFolder(c.name)), c.files) << c.archive;
        EXPECT_EQ(Skin::instance().skinFolders.at(c.name), 0);
    }
    // A skin called Second would lie beside the folders compared above, where none of those
    // comparisons would see it.
    EXPECT_FALSE(fs::exists(skinFolder("Second")));
    EXPECT_FALSE(fs::exists(skinFolder("Blue/sub")));
    EXPECT_EQ(slurp(skinFolder("Upper") + "/skin"), "background.color = 200,30,30,255\n");
    // 4096 * 3 * 256 = 3,145,728 bytes running through all byte values, zeros and line ends
    // included, so a copy cut short or converted as text would differ.
    std::string large;
    for (int i = 0; i < 4096 * 3; ++i)
        for (int b = 0; b < 256; ++b)
            large.push_back(static_cast<char>(b));
    EXPECT_EQ(slurp(skinFolder("Big") + "/large.bin"), large);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SkinInstallerTest, TheLaterArchiveWinsAndAnInstalledSkinKeepsItsOtherFiles) {
    fs::create_directories(skinFolder("Same"));
    std::ofstream(skinFolder("Same") + "/kept.png") << "kept";
    installAll({"same1", "same2"});
    EXPECT_EQ(slurp(skinFolder("Same") + "/skin"), "two");
    // same1 was passed over whole: its only1.txt isn't merged in. Installing it by itself below
    // adds that file, replaces skin and still leaves kept.png.
    EXPECT_EQ(filesIn(skinFolder("Same")), (std::set<std::string>{"skin", "kept.png"}));
    installAll({"same1"});
    EXPECT_EQ(slurp(skinFolder("Same") + "/skin"), "one");
    EXPECT_EQ(filesIn(skinFolder("Same")), (std::set<std::string>{"skin", "kept.png", "only1.txt"}));
}

// Installing again on a disk that fills: the install says so, the files
// installed before stay whole and nothing else is left in the folder.
TEST_F(SkinInstallerTest, AFailedInstallKeepsTheFilesInstalledBefore) {
    installAll({"big"});
    const std::string large = slurp(skinFolder("Big") + "/large.bin");
    // Without this a first install that failed would leave large empty, and the comparison at the
    // end would hold for a missing file.
    ASSERT_EQ(large.size(), 4096u * 3 * 256);
    bool installed = true;
    {
        // large.bin is 768 times this limit, so the second install can't write it in full.
        FileSizeLimit full(4096);
        installed = SkinInstaller::install("Big", zip("big"), user, 0);
    }
    EXPECT_FALSE(installed);
    EXPECT_EQ(slurp(skinFolder("Big") + "/large.bin"), large);
    // The exact set also shows a partly written file left under another name.
    EXPECT_EQ(filesIn(skinFolder("Big")), (std::set<std::string>{"skin", "large.bin"}));
}

TEST_F(SkinInstallerTest, ArchivesWithoutAProperSkinAreRefusedWithTheirPath) {
    // dotdot and dotdir name ".." as the skin; dotfile holds a file "..".
    for (const char* bad : {"notzip", "skinless", "dotdot", "dotdir", "dotfile"}) {
        // Cleared for each archive. examine and examineAll both meet the bad one, yet a single
        // message is expected from the two together.
        messages.shown.clear();
        std::string name;
        EXPECT_FALSE(SkinInstaller::examine(zip(bad), name)) << bad;
        const auto skins = SkinInstaller::examineAll({zip(bad), zip("flat")});
        EXPECT_EQ(skins.size(), 1u) << bad;
        EXPECT_EQ(skins.count("flat"), 1u) << bad;
        ASSERT_EQ(messages.shown.size(), 1u) << bad;
        EXPECT_EQ(messages.shown[0].first, zip(bad) + " is not a proper skin file");
        EXPECT_EQ(messages.shown[0].second, kMessageError);
    }
    // Nothing is installed here, so examining alone must write nothing. A skin named ".." would
    // land in Skins/.., which is user itself, so both folders are checked.
    EXPECT_EQ(filesIn(user), (std::set<std::string>{"Skins"}));
    EXPECT_TRUE(filesIn(user + "/Skins").empty());
}

TEST_F(SkinInstallerTest, PlainNamesAreOneComponent) {
    // The length 3 keeps the zero byte in the name; built from the bare literal, the string would
    // end at "a".
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/", std::string("a\0b", 3)})
        EXPECT_FALSE(SkinInstaller::isPlainName(bad)) << bad;
    for (const std::string good : {"skin", "...", ".hidden", "a b", "Grün"})
        EXPECT_TRUE(SkinInstaller::isPlainName(good)) << good;
}

TEST_F(SkinInstallerTest, AnInstalledSkinLoadsFromItsNewFolderAtOnce) {
    // No release() or setFolders() follows, so the running Skin must learn of Blue from the
    // install itself.
    installAll({"other"});
    std::vector<std::string> names;
    Skin::instance().getSkinNames(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "Blue"), names.end());
    ASSERT_TRUE(Skin::instance().load("Blue"));
    EXPECT_EQ(Skin::instance().skinFolder, skinFolder("Blue"));
    EXPECT_EQ(Skin::instance().backgroundColour, Skin::parseColour("200,30,30,255"));
}

TEST_F(SkinInstallerTest, TheDialogOffersTheKnownFolders) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> labels;
        int pick;
        int target;
    };
    // Empty folders get no button, so the button's index and the target can differ: with "/u", ""
    // and "/n" the second button, index 1, is Network, and target must be 2.
    const Case cases[] = {
        {{"/u", "", ""}, {"Current user"}, 0, 0},
        {{"/u", "", "/n"}, {"Current user", "Network"}, 1, 2},
        {{"/u", "/l", "/n"}, {"Current user", "All users", "Network"}, 1, 1},
    };
    for (const Case& c : cases) {
        SkinInstallDialog dialog(nullptr, {"A", "b"}, c.folders);
        EXPECT_EQ(dialog.GetTitle(), "Skins Install");
        ASSERT_EQ(dialog.targetBox->GetCount(), c.labels.size());
        for (std::size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(dialog.targetBox->GetString(static_cast<unsigned>(i)), c.labels[i]);
        EXPECT_EQ(dialog.targetBox->GetSelection(), 0);
        // Shared with both timers, because the later one can fire when this pass's dialog is gone.
        // They read the flag before touching the dialog.
        auto running = std::make_shared<bool>(true);
        // Set up before ShowModal, which blocks until the dialog ends.
        gui_support::after(400, [&, running] {
            if (!*running)
                return;
            dialog.targetBox->SetSelection(c.pick);
            if (wxWindow* ok = wxWindow::FindWindowById(wxID_OK, &dialog))
                gui_support::clickCentre(ok);
        });
        // If the click never ends the dialog, this does so with -1, and the test fails on the
        // result instead of hanging.
        gui_support::after(6000, [&dialog, running] {
            if (*running && dialog.IsModal())
                dialog.EndModal(-1);
        });
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
        *running = false;
        EXPECT_EQ(dialog.target, c.target);
    }
}

} // namespace kestro::test::skin_installer_test
