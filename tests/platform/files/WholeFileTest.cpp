/*
 * Checks readWholeFile against real files in a temporary folder: what it returns, what it leaves
 * in the output and what it reports when it refuses. The first test covers reads that succeed,
 * into text and into bytes, and the second walks a table of paths that must be refused. Both put
 * old text into an output beforehand, so leftovers would show.
 */
#include "platform/files/WholeFile.h"

#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(WholeFileTest, ReadsRegularFilesWithinTheLimit) {
    test::TempFolder folder;
    // The explicit length 3 keeps the zero byte; a string built from the bare literal would end
    // after the x.
    writeText(folder / "a", std::string("x\0y", 3));
    ::symlink((folder / "a").c_str(), (folder / "link").c_str());
    for (const char* name : {"a", "link"}) {
        std::string text, why;
        ASSERT_TRUE(readWholeFile(folder / name, text, 3, &why)) << name << ": " << why;
        EXPECT_EQ(text, std::string("x\0y", 3));
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(readWholeFile(folder / name, bytes, 3));
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'x', 0, 'y'}));
    }
    writeText(folder / "empty", "");
    std::string text = "old";
    // An empty file passes even with a limit of 0, since 0 bytes do not exceed it.
    EXPECT_TRUE(readWholeFile(folder / "empty", text, 0));
    EXPECT_TRUE(text.empty());
}

// Devices, FIFOs and folders never end or block the reader: each is
// refused at once with the reason, and so is a file over the limit.
TEST(WholeFileTest, RefusesWhatIsNoRegularFileOrTooLarge) {
    test::TempFolder folder;
    writeText(folder / "four", "1234");
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    ::symlink("/dev/zero", (folder / "zero-link").c_str());
    struct Case {
        std::string path;
        std::uint64_t limit;
        const char* why;
    } cases[] = {
        {"/dev/zero", 1u << 30, "is no regular file"},
        {folder / "zero-link", 1u << 30, "is no regular file"},
        {folder / "fifo", 1u << 30, "is no regular file"},
        {folder.path(), 1u << 30, "is a folder"},
        {folder / "four", 3, "holds 4 bytes, more than the 3 allowed"},
        {folder / "missing", 10, "No such file or directory"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        std::string text = "old", why;
        EXPECT_FALSE(readWholeFile(c.path, text, c.limit, &why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        EXPECT_TRUE(text.empty()) << c.path;
        EXPECT_TRUE(log.containsError("cannot read " + c.path + ": " + c.why)) << c.path;
    }
}

} // namespace
} // namespace kestro
