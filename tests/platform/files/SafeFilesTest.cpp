/*
 * Checks the helpers that create, replace, copy and read files. Most cases work in a temporary
 * folder and look at two things after a call: the contents of the target, and the names left in
 * the folder, which would show a forgotten temporary file. Failures are provoked with a file size
 * limit, missing paths and a read limit that is too small.
 */
#include "platform/files/SafeFiles.h"

#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace kestro {
namespace safe_files_test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so tests that care whether it exists ask
// separately.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// before the next step.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A set, because directory iteration has no fixed order; comparing it whole also reveals
// unexpected files.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class SafeFilesTest : public ::testing::Test {
protected:
    test::LogCapture log;
    test::TempFolder folder;
};

TEST_F(SafeFilesTest, TemporaryNamesAreUniquePerCallOwnerAndProcess) {
    // Only the addresses serve, as two distinct owners. Three rounds over both make six calls, and
    // the set would shrink below 6 if any two paths were equal.
    int owners[2];
    std::set<std::string> paths;
    for (int k = 0; k < 3; ++k)
        for (int& owner : owners)
            paths.insert(createUniqueFile(folder.path(), "chunk", &owner, ".vorbel", 0600));
    EXPECT_EQ(paths.size(), 6u);
    for (const std::string& path : paths) {
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(fs::exists(path));
        const std::string name = fs::path(path).filename().string();
        EXPECT_EQ(name.rfind("chunk-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
        EXPECT_EQ(fs::path(path).extension(), ".vorbel");
    }
    // A folder that does not exist is not created; the failure shows as an empty path.
    EXPECT_TRUE(createUniqueFile(folder / "missing", "chunk", this, "", 0600).empty());
}

TEST_F(SafeFilesTest, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    const std::string target = folder / "song.chunk";
    write(target, "old contents");
    {
        // The 35 bytes cannot fit under a limit of 8, so the write fails. The old contents, 12
        // bytes, had to be written before the limit was set.
        test::FileSizeLimit full(8);
        EXPECT_FALSE(writeFileSafely(target, "new contents, longer than the limit", 35, this));
    }
    EXPECT_EQ(contents(target), "old contents");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"song.chunk"});

    EXPECT_TRUE(writeFileSafely(target, "new", 3, this));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"song.chunk"});
}

TEST_F(SafeFilesTest, ReplacingKeepsThePermissionsAndFollowsALink) {
    const std::string real = folder / "real.vorbel";
    const std::string link = folder / "link.vorbel";
    write(real, "old");
    ::chmod(real.c_str(), 0640);
    // The save goes through the link. A rename onto the link's own name would replace it with a
    // plain file and leave real.vorbel old.
    fs::create_symlink(real, link);

    ASSERT_TRUE(writeFileSafely(link, "new", 3, this));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(real), "new");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A save to a pipe (or a device such as /dev/null) writes into it: a
// rename would put a plain file in the node's place. Nothing is left in
// the pipe's folder.
TEST_F(SafeFilesTest, APipeIsWrittenIntoAndStaysAPipe) {
    const std::string pipe = folder / "out";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opened first, without waiting, so the save's open finds a reader.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(writeFileSafely(pipe, "layout", 6, this));
    char got[16] = {};
    // The pipe buffers the six bytes, so one thread can write first and read afterwards.
    const ssize_t n = ::read(reader, got, sizeof got);
    ::close(reader);
    // A failed read returns -1, which must not be turned into a huge length.
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "layout");
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"out"});
}

TEST_F(SafeFilesTest, CopyAndReadWholeFiles) {
    const std::string source = folder / "a";
    write(source, "abcdef");
    ASSERT_TRUE(copyFileSafely(source, folder / "b", this));
    EXPECT_EQ(contents(folder / "b"), "abcdef");
    EXPECT_FALSE(copyFileSafely(folder / "missing", folder / "c", this));
    // A failed copy must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(folder / "c"));

    std::vector<std::uint8_t> bytes;
    // The limit is inclusive: six bytes pass with 6 and are refused with 5. The refusal also
    // empties the vector, which still held the earlier read.
    ASSERT_TRUE(readWholeFile(source, bytes, 6));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdef");
    EXPECT_FALSE(readWholeFile(source, bytes, 5));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(readWholeFile(folder / "missing", bytes, 100));
}

} // namespace safe_files_test
} // namespace kestro
