/*
 * Checks how a folder kind and a domain are turned into a path, and how the temp folder is found
 * and cached. The temp folder lies below the user's application support folder, so both answers
 * change with XDG_DATA_HOME and HOME, which the tests set through scoped variables. The cache
 * lasts for the whole process, which is why the fixture resets it on both sides of a test.
 */
#include "engine/files/StandardFolders.h"
#include "platform/folders/XdgFolders.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestro {
namespace standard_folders_test {

TEST(StandardFolders, KindsAndDomainsMapToXdgFolders) {
    test::ScopedEnv data("XDG_DATA_HOME", "/data/home");
    struct Case { int kind; int domain; bool found; const char* path; };
    // A domain of 7 or -1 falls back to the user's folder, while the system and network domains
    // and the kinds 2 and -1 find nothing.
    const Case cases[] = {
        {kApplicationSupportFolder, kUserFolderDomain, true, "/data/home"},
        {kLibraryFolder, kUserFolderDomain, true, "/data/home"},
        {kApplicationSupportFolder, 7, true, "/data/home"},
        {kApplicationSupportFolder, -1, true, "/data/home"},
        {kApplicationSupportFolder, kLocalFolderDomain, true, "/usr/local/share"},
        {kLibraryFolder, kLocalFolderDomain, true, "/usr/local/share"},
        {kApplicationSupportFolder, kSystemFolderDomain, false, "unchanged"},
        {kApplicationSupportFolder, kNetworkFolderDomain, false, "unchanged"},
        {2, kUserFolderDomain, false, "unchanged"},
        {-1, kUserFolderDomain, false, "unchanged"},
    };
    for (const auto& c : cases) {
        // A failed lookup must leave the caller's string as it was, so it starts with a marker
        // that no folder matches.
        std::string path = "unchanged";
        EXPECT_EQ(getStandardFolder(c.kind, c.domain, path), c.found) << c.kind << "/" << c.domain;
        EXPECT_EQ(path, c.path) << c.kind << "/" << c.domain;
    }
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { resetTempFolderCache(); }
    void TearDown() override { resetTempFolderCache(); }
    test::TempFolder dir;
};

TEST_F(TempFolderTest, EmptyUntilTheFolderExistsThenKept) {
    test::ScopedEnv data("XDG_DATA_HOME", dir / "data");
    const std::string temp = dir / "data/Kestro/Vorbel/Temp";
    // An empty answer must not be cached, or the lookup after the folder is created would still be
    // empty.
    EXPECT_EQ(getTempFolder(), "");
    std::filesystem::create_directories(temp);
    EXPECT_EQ(getTempFolder(), temp);
    std::filesystem::remove(temp);
    EXPECT_EQ(getTempFolder(), temp); // kept for the process
}

// A user without a password entry, whoever runs the test.
TEST_F(TempFolderTest, FallsBackToTmpWithoutApplicationSupport) {
    test::ScopedEnv home("HOME", "relative");
    test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    // A relative HOME is not used and XDG_DATA_HOME is unset, so an empty password home leaves no
    // source for the user's folder.
    XdgFolders::setPasswordHomeForTests("");
    std::string support;
    EXPECT_FALSE(getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, support));
    EXPECT_EQ(getTempFolder(), "/tmp");
    XdgFolders::setPasswordHomeForTests(std::nullopt);
}

} // namespace standard_folders_test
} // namespace kestro
