/*
 * Checks the folder tree the plug-in makes for itself under a domain's base folder. The caller
 * passes a vector and an index, and getAppSupportFolder makes what is missing and stores the path
 * in that entry. Index 0 is the user's data home and index 1 the shared local domain, which the
 * fixture redirects to a temporary folder.
 */
#include "plugin/app/AppSupportFolders.h"
#include "tests/plugin/app/AppFixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace kestro::test {
namespace app_support_folders_test {

namespace fs = std::filesystem;

class AppSupportFoldersTest : public AppFixture {
protected:
    // The entries exist beforehand because each call fills only the one at its index.
    std::vector<std::string> folders_ = std::vector<std::string>(3);
};

TEST_F(AppSupportFoldersTest, AFirstRunMakesTheWholeTreeAndASecondRunNothing) {
    AppSupportFolders::getAppSupportFolder(folders_, 0);
    ASSERT_EQ(folders_[0], productFolder());
    for (const char* folder : {"Skins", "groups", "presets", "presets/default", "Temp"})
        EXPECT_TRUE(fs::is_directory(productFolder() + "/" + folder)) << folder;

    // Only the inner folder goes; presets itself stays, so the second run does not treat it as new
    // and must not bring default back.
    fs::remove(productFolder() + "/presets/default");
    std::vector<std::string> again(3);
    AppSupportFolders::getAppSupportFolder(again, 0);
    EXPECT_EQ(again[0], productFolder());
    EXPECT_FALSE(fs::exists(productFolder() + "/presets/default")) << "default only comes with a new presets";
}

TEST_F(AppSupportFoldersTest, SharedDomainsGiveNewFoldersTheirParentsPermissions) {
    // Under the umask set next, an ordinary mkdir with mode 0777 would give 0755. Finding 0751 on
    // the new folders therefore shows that the mode was taken from the parent.
    ASSERT_EQ(::chmod(local_.path().c_str(), 0751), 0);
    ::umask(0022);
    AppSupportFolders::getAppSupportFolder(folders_, 1);
    ASSERT_EQ(folders_[1], local_.path() + "/Kestro/Vorbel");
    for (const char* folder : {"Kestro", "Kestro/Vorbel", "Kestro/Vorbel/presets/default"}) {
        struct stat info{};
        ASSERT_EQ(::stat((local_.path() + "/" + folder).c_str(), &info), 0);
        // The mask drops the file type bits, which st_mode carries beside the permissions.
        EXPECT_EQ(info.st_mode & 07777, 0751u) << folder;
    }
    EXPECT_FALSE(fs::exists(local_.path() + "/Kestro/Vorbel/Temp"));
}

TEST_F(AppSupportFoldersTest, AnExistingMakerFolderKeepsItsOwnPermissions) {
    ASSERT_EQ(::chmod(local_.path().c_str(), 0751), 0);
    fs::create_directory(local_.path() + "/Kestro");
    // 0700 differs from the parent's 0751, so copying the mode onto a folder that already exists
    // would show.
    ASSERT_EQ(::chmod((local_.path() + "/Kestro").c_str(), 0700), 0);
    AppSupportFolders::getAppSupportFolder(folders_, 1);
    struct stat info{};
    ASSERT_EQ(::stat((local_.path() + "/Kestro").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(AppSupportFoldersTest, UnknownIndicesAndMissingDomainsChangeNothing) {
    folders_ = {"keep0", "keep1", "keep2"};
    // -1 and 3 lie outside the three entries and must not be written. 2 is a valid position but
    // has no folder here, so its old text stays.
    for (int index : {-1, 3, 2})
        AppSupportFolders::getAppSupportFolder(folders_, index);
    EXPECT_EQ(folders_, (std::vector<std::string>{"keep0", "keep1", "keep2"}));

    std::ofstream(root_ / "file") << "x";
    // No folder can be made below a regular file, so the call fails and the entry keeps its old
    // value.
    AppSupportFolders::setBaseFolderForTests(1, root_ / "file");
    AppSupportFolders::getAppSupportFolder(folders_, 1);
    EXPECT_EQ(folders_[1], "keep1");
}

} // namespace app_support_folders_test
} // namespace kestro::test
