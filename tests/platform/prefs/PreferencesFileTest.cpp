/*
 * Exercises preferences at two levels: PreferencesFile objects on a given path, and the static
 * Preferences calls that find a domain's file in the config home. Values that are set stay pending
 * in the object until synchronize merges them into the file, and reads combine pending values with
 * what is on disk. Several objects on one path, and later forked processes, stand in for competing
 * programs.
 */
#include "platform/prefs/Preferences.h"
#include "platform/prefs/PreferencesFile.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kestro {
namespace preferences_file_test {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the text is in the file before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs body in a child process and returns its exit status (0 = success).
template <typename Body>
int inChildProcess(Body body) {
    const pid_t pid = ::fork();
    // The child leaves through _exit so that it runs neither the exit handlers inherited from the
    // test program nor the rest of the tests. The body's true becomes 0 and its false becomes 1.
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    int status = 0;
    // A failed fork, a failed wait and a child killed by a signal all give -1, which the body
    // itself cannot produce, so a crash is not mistaken for a result.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class PreferencesFileTest : public ::testing::Test {
protected:
    test::TempFolder dir;
    // Must stay declared after dir, because members are initialized in declaration order and this
    // path is built from the folder.
    std::string path = dir / "domain.conf";
};

TEST_F(PreferencesFileTest, SetValuesAreVisibleAtOnceAndOnDiskOnlyAfterSynchronize) {
    PreferencesFile prefs(path);
    EXPECT_FALSE(prefs.copyValue("k"));
    prefs.setValue("k", std::int64_t{7});
    prefs.setValue("t", std::string("a=b\nc"));
    EXPECT_EQ(prefs.copyValue("k"), PreferenceValue(std::int64_t{7}));
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(prefs.synchronize());
    PreferencesFile reader(path);
    EXPECT_EQ(reader.copyValue("k"), PreferenceValue(std::int64_t{7}));
    EXPECT_EQ(reader.copyValue("t"), PreferenceValue(std::string("a=b\nc")));
    // Nothing is left beside the file but the lock.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"domain.conf", "domain.conf.lock"}));
}

// One reader object stays alive through both writes, so it must notice each change on disk. The
// lines k=i:1 and k=i:2 have the same length, so comparing file sizes alone would miss the second
// change.
TEST_F(PreferencesFileTest, ReadsSeeWhatAnotherWriterSynchronized) {
    PreferencesFile reader(path);
    PreferencesFile writer(path);
    EXPECT_FALSE(reader.copyValue("k"));
    writer.setValue("k", std::int64_t{1});
    ASSERT_TRUE(writer.synchronize());
    EXPECT_EQ(reader.copyValue("k"), PreferenceValue(std::int64_t{1}));
    writer.setValue("k", std::int64_t{2});
    ASSERT_TRUE(writer.synchronize());
    EXPECT_EQ(reader.copyValue("k"), PreferenceValue(std::int64_t{2}));
}

TEST_F(PreferencesFileTest, SynchronizeMergesAndLocalValuesWinUntilWritten) {
    PreferencesFile a(path);
    PreferencesFile b(path);
    a.setValue("shared", std::string("from a"));
    a.setValue("onlyA", std::int64_t{1});
    b.setValue("shared", std::string("from b"));
    b.setValue("onlyB", std::int64_t{2});
    ASSERT_TRUE(a.synchronize());
    // b's unsynchronized value still wins in b.
    EXPECT_EQ(b.copyValue("shared"), PreferenceValue(std::string("from b")));
    // By now the file holds "from a" and onlyA=1. Synchronizing b keeps onlyA, adds onlyB=2 and
    // replaces shared with b's pending text, so the last writer wins per key and not per file.
    ASSERT_TRUE(b.synchronize());

    PreferencesFile fresh(path);
    EXPECT_EQ(fresh.copyValue("onlyA"), PreferenceValue(std::int64_t{1}));
    EXPECT_EQ(fresh.copyValue("onlyB"), PreferenceValue(std::int64_t{2}));
    EXPECT_EQ(fresh.copyValue("shared"), PreferenceValue(std::string("from b")));
    // Once a has synchronized, its value for shared is no longer pending and stops hiding the
    // file, so a now reads what b wrote.
    EXPECT_EQ(a.copyValue("shared"), PreferenceValue(std::string("from b")));
}

TEST_F(PreferencesFileTest, MalformedLinesAreSkippedLoggedAndKept) {
    writeFile(path, "# comment\n"
                    "good=i:5\r\n"
                    "\n"
                    "broken line\n"
                    "bad=i:five\n"
                    "text=s:ok\n");
    test::LogCapture log;
    PreferencesFile prefs(path);
    EXPECT_EQ(prefs.copyValue("good"), PreferenceValue(std::int64_t{5}));
    EXPECT_EQ(prefs.copyValue("text"), PreferenceValue(std::string("ok")));
    EXPECT_FALSE(prefs.copyValue("bad"));
    EXPECT_TRUE(log.containsError("Preferences: skipping malformed line 4 of " + path));
    EXPECT_TRUE(log.containsError("Preferences: skipping malformed line 5 of " + path));

    prefs.setValue("new", std::int64_t{1});
    ASSERT_TRUE(prefs.synchronize());
    const std::string written = readFile(path);
    EXPECT_NE(written.find("\nbroken line\n"), std::string::npos);
    EXPECT_NE(written.find("\nbad=i:five\n"), std::string::npos);
    // The newline directly after the 5 shows that the rewritten line has lost its carriage return,
    // while the two malformed lines are written back as they were.
    EXPECT_NE(written.find("\ngood=i:5\n"), std::string::npos);
    EXPECT_NE(written.find("\nnew=i:1\n"), std::string::npos);
}

TEST_F(PreferencesFileTest, UnreadableFileIsNeitherReadNorReplaced) {
    // A folder where the file should be: reading fails whoever we run as.
    std::filesystem::create_directory(path);
    // The inner folder is there to show afterwards that the failed synchronize left the path's
    // contents alone.
    std::filesystem::create_directory(path + "/keep");
    test::LogCapture log;
    PreferencesFile prefs(path);
    EXPECT_FALSE(prefs.copyValue("k"));
    EXPECT_FALSE(prefs.copyValue("k"));
    EXPECT_EQ(log.entries().size(), 1u); // once per change of the file, not per read
    prefs.setValue("k", std::int64_t{1});
    // Merging needs the old contents, so a file that cannot be read makes synchronize fail instead
    // of writing only the pending values over it.
    EXPECT_FALSE(prefs.synchronize());
    EXPECT_TRUE(std::filesystem::is_directory(path + "/keep"));
    EXPECT_EQ(prefs.copyValue("k"), PreferenceValue(std::int64_t{1}));
}

TEST_F(PreferencesFileTest, UnwritableFolderFailsAndKeepsPendingValues) {
    writeFile(dir / "plainfile", "x");
    struct Case { std::string path; const char* why; };
    // A path below a regular file cannot be created by any user, root included, so the first case
    // does not depend on permissions.
    const Case cases[] = {
        {dir / "plainfile/sub/domain.conf", "parent is a file"},
        {"", "no folder at all"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        PreferencesFile prefs(c.path);
        prefs.setValue("k", std::string("v"));
        EXPECT_FALSE(prefs.synchronize()) << c.why;
        EXPECT_FALSE(log.messages().empty()) << c.why;
        EXPECT_EQ(prefs.copyValue("k"), PreferenceValue(std::string("v"))) << c.why;
    }
}

class PreferencesProcessTest : public ::testing::Test {
protected:
    // The static Preferences calls share state across the process, so it is reset on both sides of
    // each test. TearDown runs before the members are destroyed, so the reset happens while the
    // folder and the variable are still in place.
    void SetUp() override { Preferences::resetForTests(); }
    void TearDown() override { Preferences::resetForTests(); }

    test::TempFolder dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
};

TEST_F(PreferencesProcessTest, DomainFileLivesInTheConfigHome) {
    EXPECT_EQ(Preferences::domainPath("com.example.test"), dir / "config/com.example.test.conf");
    // A domain name becomes a single file name, so the empty name, the two dot names and names
    // holding a slash yield an empty path.
    for (const char* bad : {"", ".", "..", "a/b", "../x"})
        EXPECT_EQ(Preferences::domainPath(bad), "") << bad;
    test::LogCapture log;
    // Joined to the config folder unchecked, this name would lead to config/../escape.conf, which
    // is the escape.conf looked for below.
    EXPECT_FALSE(Preferences::setValue("../escape", "k", std::int64_t{1}));
    EXPECT_FALSE(Preferences::synchronize("../escape"));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.conf"));
    EXPECT_TRUE(log.containsError("Preferences: invalid domain name \"../escape\""));
}

TEST_F(PreferencesProcessTest, AnotherProcessSeesFlushedValuesAndNoneAreLost) {
    const std::string domain = "com.example.test";
    // This process has read the domain already, and holds an unflushed value.
    EXPECT_FALSE(Preferences::copyValue(domain, "child"));
    ASSERT_TRUE(Preferences::setValue(domain, "parent", std::int64_t{1}));

    const int status = inChildProcess([&] {
        // The fork copies the parent's memory, pending value included. Without this reset the
        // child would see "parent" although it was never written to disk.
        Preferences::resetForTests(); // as a freshly started process
        if (Preferences::copyValue(domain, "parent"))
            return false; // not flushed, so not visible
        Preferences::setValue(domain, "child", std::string("hello\nworld"));
        return Preferences::synchronize(domain);
    });
    ASSERT_EQ(status, 0);

    // The parent looked this key up before the child existed and found nothing; that earlier miss
    // must not hide the value now in the file.
    EXPECT_EQ(Preferences::copyValue(domain, "child"), PreferenceValue(std::string("hello\nworld")));
    ASSERT_TRUE(Preferences::synchronize(domain));

    const int check = inChildProcess([&] {
        Preferences::resetForTests();
        return Preferences::copyValue(domain, "parent") == PreferenceValue(std::int64_t{1}) &&
               Preferences::copyValue(domain, "child") == PreferenceValue(std::string("hello\nworld"));
    });
    EXPECT_EQ(check, 0);
}

} // namespace preferences_file_test
} // namespace kestro
