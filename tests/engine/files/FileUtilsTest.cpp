/*
 * Checks the file helpers against real files, folders and links in a temporary folder: existence,
 * splitting of paths, creating folders, copying permissions and searching a tree. Each test builds
 * its own folder, so they share no state. Several helpers write to a parameter of the caller, and
 * the tests fill it beforehand to see whether it was replaced, extended or left alone.
 */
#include "engine/files/FileUtils.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace kestro {
namespace file_utils_test {

namespace fs = std::filesystem;

void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

TEST(FileUtils, FileExistsForFilesFoldersAndFollowedLinks) {
    test::TempFolder dir;
    touch(dir / "file");
    fs::create_symlink(dir / "file", dir / "link");
    // The link itself is there but its target is not; since links are followed, it counts as
    // missing.
    fs::create_symlink(dir / "missing", dir / "dangling");
    EXPECT_TRUE(fileExists(dir / "file"));
    EXPECT_TRUE(fileExists(dir.path()));
    EXPECT_TRUE(fileExists(dir / "link"));
    EXPECT_FALSE(fileExists(dir / "dangling"));
    EXPECT_FALSE(fileExists(dir / "missing"));
    EXPECT_FALSE(fileExists(""));
}

TEST(FileUtils, PathDecomposition) {
    struct Case {
        const char* path;
        const char* extension;
        const char* name;
        const char* bareName;
        const char* parent;
    };
    // Marks an output the helper did not write, which an empty string could not show because empty
    // is a valid extension.
    const char* unchanged = "<unchanged>";
    // Only the last dot of the last component starts an extension, and a leading dot does not, so
    // ".hidden" has none. An empty path sets the extension to empty but leaves the rest alone.
    // With the invalid UTF-8 byte \xff only the parent is written.
    const Case cases[] = {
        {"/a/b/Song.WAV", "wav", "Song.WAV", "Song", "/a/b"},
        {"/a/b/README", "", "README", "README", "/a/b"},
        {"/a/b.d/c", "", "c", "c", "/a/b.d"},
        {"/a/b/x.tar.gz", "gz", "x.tar.gz", "x.tar", "/a/b"},
        {"/a/b/.hidden", "", ".hidden", ".hidden", "/a/b"},
        {"/a/Plug.vst3/", "vst3", "Plug.vst3", "Plug", "/a"},
        {"c.txt", "txt", "c.txt", "c", unchanged},
        {"/c.txt", "txt", "c.txt", "c", "/"},
        {"/", "", "/", "/", "/"},
        {"/a/Caf\xc3\xa9.Aif", "aif", "Caf\xc3\xa9.Aif", "Caf\xc3\xa9", "/a"},
        {"", "", unchanged, unchanged, unchanged},
        {"/a/bad\xff.WAV", unchanged, unchanged, unchanged, "/a"},
    };
    for (const auto& c : cases) {
        std::string extension = unchanged, name = unchanged, bare = unchanged, parent = unchanged;
        getFileExtension(c.path, extension);
        getFileName(c.path, name, false);
        getFileName(c.path, bare, true);
        getParentFolder(c.path, parent);
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(bare, c.bareName) << c.path;
        EXPECT_EQ(parent, c.parent) << c.path;
    }
}

TEST(FileUtils, CreateFolderWithAndWithoutParents) {
    test::TempFolder dir;
    EXPECT_FALSE(createFolder(dir / "x/y/z", false));
    EXPECT_TRUE(createFolder(dir / "x/y/z", true));
    EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
    EXPECT_TRUE(createFolder(dir / "x/y/z", true)); // already there
    // An existing folder is a success only when parents are requested; without that flag the same
    // call fails.
    EXPECT_FALSE(createFolder(dir / "x/y/z", false));
    EXPECT_TRUE(createFolder(dir / "x/w", false));
    touch(dir / "file");
    EXPECT_FALSE(createFolder(dir / "file", true));
    EXPECT_FALSE(createFolder(dir / "file/sub", true));
    EXPECT_FALSE(createFolder("", true));
    // A single name of 1100 characters is longer than common file systems accept.
    EXPECT_FALSE(createFolder(dir / std::string(1100, 'n'), true));
}

TEST(FileUtils, CopyFileAttributesGivesTheChildTheParentsPermissions) {
    test::TempFolder dir;
    const std::string parent = dir / "parent";
    fs::create_directory(parent);
    fs::create_directory(parent + "/child");
    ::chmod(parent.c_str(), 0750);
    ::chmod((parent + "/child").c_str(), 0700);
    copyFileAttributes(parent, "child");
    struct stat st {};
    ASSERT_EQ(::stat((parent + "/child").c_str(), &st), 0);
    // The mask drops the file type bits that stat returns along with the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    copyFileAttributes(dir / "missing", "child"); // silently nothing
    copyFileAttributes(parent, "missing");
}

TEST(FileUtils, FindFilesByExtensionWalksTheWholeTree) {
    test::TempFolder dir;
    touch(dir / "A.vst3/Contents/x86_64-linux/A.so");
    touch(dir / "A.vst3/Contents/B.vst3");
    touch(dir / "deep/er/C.vst3");
    touch(dir / "D.VST3");
    touch(dir / "notes.txt");
    touch(dir / "deep/vst3");
    // Folder links are not entered: C.vst3 is expected under deep/er only, not a second time under
    // loop/er.
    fs::create_symlink(dir / "deep", dir / "loop");

    struct Case { const char* pattern; bool whole; std::set<std::string> found; };
    // Without the whole flag the pattern is an extension, with or without "*.", and its case
    // matters, so D.VST3 is missed. A matching folder is reported and still searched, which is how
    // B.vst3 inside A.vst3 is found. With the flag the pattern is the literal full name, so
    // "*.txt" does not match notes.txt.
    const Case cases[] = {
        {"*.vst3", false, {dir / "A.vst3", dir / "A.vst3/Contents/B.vst3", dir / "deep/er/C.vst3"}},
        {"vst3", false, {dir / "A.vst3", dir / "A.vst3/Contents/B.vst3", dir / "deep/er/C.vst3"}},
        {"*.", false, {}},
        {"A.so", true, {dir / "A.vst3/Contents/x86_64-linux/A.so"}},
        {"vst3", true, {dir / "deep/vst3"}},
        {"*.txt", true, {}},
    };
    for (const auto& c : cases) {
        // An entry present beforehand shows that results are added to the set and do not replace
        // it.
        std::set<std::string> found{"/already/there"};
        findFilesByExtension(dir.path(), c.pattern, found, c.whole);
        std::set<std::string> expected = c.found;
        expected.insert("/already/there");
        EXPECT_EQ(found, expected) << c.pattern;
    }
    std::set<std::string> none;
    findFilesByExtension(dir / "missing", "*.vst3", none, false);
    EXPECT_TRUE(none.empty());
}

} // namespace file_utils_test
} // namespace kestro
