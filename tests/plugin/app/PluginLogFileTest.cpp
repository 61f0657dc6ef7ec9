/*
 * Covers the plug-in's log file from its name to its closing line. openLogFile creates a
 * PluginLogFile in the first support folder and puts it in front of the current TraceLog sink,
 * which goes on receiving the lines; closeLogFile writes a last entry and puts the old sink back.
 * The later tests use PluginLogFile directly to show how several writers share one file.
 */
#include "plugin/app/PluginLogFile.h"
#include "plugin/app/VorbelApp.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/plugin/app/AppFixture.h"

#include <memory>
#include <regex>
#include <thread>

namespace kestro::test {
namespace plugin_log_file_test {

class PluginLogFileTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Only the first entry is filled, so the log lands directly in the temporary root folder.
        app_.appSupportFolders = {root_.path(), "", ""};
    }
    void TearDown() override {
        // The pointer is null here when a test opened no log or closed its own, so closeLogFile is
        // also called with null.
        closeLogFile(app_.logFile);
        app_.logFile = nullptr;
        AppFixture::TearDown();
    }
    VorbelApp app_;
};

TEST_F(PluginLogFileTest, FileNamesCarryTheHostNameWithoutItsSlashes) {
    // Each slash becomes an underscore and dots are kept: "../.." turns into ".._..", and the
    // extension then adds its own dot. The name thus stays a single path component.
    const std::pair<std::string, std::string> cases[] = {
        {"Logic Pro X", "vadadedidaduAULogic Pro X.log"},
        {"", "vadadedidaduAU.log"},
        {"a/b", "vadadedidaduAUa_b.log"},
        {"../..", "vadadedidaduAU.._...log"},
        {"/", "vadadedidaduAU_.log"},
    };
    for (const auto& [host, name] : cases)
        EXPECT_EQ(PluginLogFile::fileName(host), name) << host;
}

TEST_F(PluginLogFileTest, EveryLineReachesTheFileInTheLogForm) {
    LogCapture capture;
    openLogFile(app_, "host");
    ASSERT_NE(app_.logFile, nullptr);
    EXPECT_EQ(app_.logFile->path(), root_ / "vadadedidaduAUhost.log");
    TraceLog::info("hello");
    TraceLog::errorf("broken %d", 3);
    const std::vector<std::string> lines = readLogLines(app_.logFile->path());
    // Opening may write lines of its own first, so only the last two are looked at.
    ASSERT_GE(lines.size(), 2u);
    const std::regex info(R"(I:[0-9]+:[0-9]+:hello)");
    const std::regex error(R"(E:[0-9]+:[0-9]+:broken 3)");
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], info)) << lines[lines.size() - 2];
    EXPECT_TRUE(std::regex_match(lines.back(), error)) << lines.back();
    // The sink that was there before still gets every line.
    EXPECT_TRUE(capture.contains("hello"));
    EXPECT_TRUE(capture.containsError("broken 3"));
}

TEST_F(PluginLogFileTest, ClosingWritesTheClosingLinesAndRestoresThePreviousSink) {
    LogCapture capture;
    openLogFile(app_, "");
    const std::string path = app_.logFile->path();
    closeLogFile(app_.logFile);
    // closeLogFile leaves the caller's pointer as it was; without this line TearDown would close
    // the same log a second time.
    app_.logFile = nullptr;
    EXPECT_EQ(TraceLog::sink(), &capture);

    const std::vector<std::string> messages = logMessagesOf(readLogLines(path));
    ASSERT_GE(messages.size(), 2u);
    // The closing rule has 78 dashes, while the last line written on opening has 79.
    EXPECT_EQ(messages[messages.size() - 2], std::string(78, '-'));
    const std::string closed = messages.back();
    ASSERT_EQ(closed.rfind(path + " closed on: ", 0), 0u) << closed;
    // The date must not bring a line end of its own into the message.
    EXPECT_FALSE(closed.empty() || closed.back() == '\n');
    TraceLog::info("after close");
    // The closing entry is still the last one, so the message logged after it went to the restored
    // sink only.
    EXPECT_EQ(logMessagesOf(readLogLines(path)).back(), closed);
}

TEST_F(PluginLogFileTest, ReopeningEmptiesTheFile) {
    openLogFile(app_, "host");
    TraceLog::info("first run");
    // The app still holds the first log at this point. A file that has a writer is not emptied, so
    // the missing line shows that the first log was let go before the new one was opened.
    openLogFile(app_, "host");
    const std::vector<std::string> messages = logMessagesOf(readLogLines(app_.logFile->path()));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "first run"), 0);
    EXPECT_EQ(messages.back(), std::string(79, '-'));
}

// Two copies of the plug-in in one host (the two sample-size variants)
// write the same file: the second must not empty the first's lines, and
// both copies' lines must land. Two opens in one process hold two open file
// descriptions, so they exclude each other as two processes would.
TEST_F(PluginLogFileTest, ASecondCopyAddsToTheFileTheFirstIsWriting) {
    const std::string path = root_ / "vadadedidaduAUshared.log";
    auto first = std::make_unique<PluginLogFile>(path);
    ASSERT_TRUE(first->isOpen());
    first->writeLine(LogLevel::Info, "I:1:1:first before\n");
    auto second = std::make_unique<PluginLogFile>(path);
    ASSERT_TRUE(second->isOpen());
    EXPECT_EQ(logMessagesOf(readLogLines(path)), (std::vector<std::string>{"first before"}));

    second->writeLine(LogLevel::Info, "I:2:1:second\n");
    // Lines must go to the current end of the file, whoever wrote last. The first line is 19 bytes
    // long, so a writer that kept its own offset would now start at byte 19, on top of "second".
    first->writeLine(LogLevel::Error, "E:1:2:first after\n");
    second->writeLine(LogLevel::Info, "I:2:2:second again\n");
    EXPECT_EQ(logMessagesOf(readLogLines(path)),
              (std::vector<std::string>{"first before", "second", "first after", "second again"}));

    // The first writer leaving does not let the second empty the file.
    first.reset();
    second->writeLine(LogLevel::Info, "I:2:3:second alone\n");
    EXPECT_EQ(logMessagesOf(readLogLines(path)).back(), "second alone");
    EXPECT_EQ(logMessagesOf(readLogLines(path)).front(), "first before");

    // With nobody writing, the next start begins a fresh file.
    second.reset();
    PluginLogFile fresh(path);
    ASSERT_TRUE(fresh.isOpen());
    // The constructor writes nothing itself; the opening lines seen in other tests come from
    // openLogFile.
    EXPECT_TRUE(readLogLines(path).empty());
    fresh.writeLine(LogLevel::Info, "I:3:1:fresh\n");
    EXPECT_EQ(logMessagesOf(readLogLines(path)), (std::vector<std::string>{"fresh"}));
}

TEST_F(PluginLogFileTest, LinesOfTwoThreadsStayWhole) {
    openLogFile(app_, "host");
    // Each thread repeats one letter 300 times, so a torn or mixed line no longer equals either
    // message and its count falls short of 500.
    const std::string a(300, 'a');
    const std::string b(300, 'b');
    std::thread first([&] {
        for (int i = 0; i < 500; ++i)
            TraceLog::info(a);
    });
    std::thread second([&] {
        for (int i = 0; i < 500; ++i)
            TraceLog::error(b);
    });
    first.join();
    second.join();
    int as = 0, bs = 0;
    // The level letter is compared along with the text, so a prefix from one thread on the other's
    // message is caught. Opening lines may contain an a or b, but they pass because they are
    // shorter than 300 characters.
    for (const std::string& line : readLogLines(app_.logFile->path())) {
        const std::string message = logMessageOf(line);
        if (message == a && line[0] == 'I')
            ++as;
        else if (message == b && line[0] == 'E')
            ++bs;
        else
            EXPECT_TRUE(message.find_first_of("ab") == std::string::npos || message.size() < 300) << line;
    }
    EXPECT_EQ(as, 500);
    EXPECT_EQ(bs, 500);
}

TEST_F(PluginLogFileTest, AFileThatCannotBeOpenedLosesItsLinesQuietly) {
    // The folder is not created on demand. The log object exists all the same but is not open, and
    // logging through it must neither crash nor throw.
    app_.appSupportFolders[0] = root_ / "missing-folder";
    openLogFile(app_, "host");
    ASSERT_NE(app_.logFile, nullptr);
    EXPECT_FALSE(app_.logFile->isOpen());
    TraceLog::info("lost");
}

} // namespace plugin_log_file_test
} // namespace kestro::test
