// The application's start-up and shutdown as a fresh host process sees them:
// the host program runs as a child with its home and data folders in an
// empty temporary folder, opens one unit of the bundle and ends.

#include "tests/fixtures/TestPaths.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/plugin_bundle/HostRun.h"
#include "tests/fixtures/LogFileLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestro::test {
namespace host_process_startup_test {

namespace fs = std::filesystem;

// Worked out once before the tests run, since both the arguments and an expected log line need it.
const std::string kShellBundle = vorbel::test::besideTestProgram(VORBEL_SHELL_BUNDLE);

// Each case starts the host in a folder of its own, checks that it ends with code 0, finds the log
// where the environment puts it, and then reads the log for the order of start-up and shutdown
// messages.
TEST(HostProcessStartupTest, OneUnitStartsAndEndsTheApplicationAndItsLogFile) {
    struct Case {
        const char* name;
        std::vector<std::string> env; // "@" stands for the empty home folder
        std::vector<std::string> args;
        const char* dataHome;    // relative to the home folder; null: the log falls back
    };
    const std::vector<Case> cases = {
        {"fresh account",
         {"HOME=@", "XDG_CONFIG_HOME=@/.config", "XDG_DATA_HOME=@/.local/share", "XDG_CACHE_HOME=@/.cache"},
         {"probe", kShellBundle, "--flavour", "effect"},
         ".local/share"},
        {"home only, short render",
         {"HOME=@"},
         {"render", kShellBundle, "--flavour", "instrument", "--seconds", "0.05", "--out", "@/out.wav"},
         ".local/share"},
        {"data folder elsewhere",
         {"HOME=@", "XDG_CONFIG_HOME=@/config", "XDG_DATA_HOME=@/data"},
         {"probe", kShellBundle, "--flavour", "midi-effect"},
         "data"},
        // A data folder that cannot be made: the log goes to the current folder.
        {"unusable data folder",
         {"HOME=@", "XDG_CONFIG_HOME=@/.config", "XDG_DATA_HOME=@/blocker/share"},
         {"probe", kShellBundle, "--flavour", "sidechain"},
         nullptr},
    };
    const std::string separator(79, '-');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the folders and the log found afterwards were made by this run.
        TempFolder home;
        ASSERT_FALSE(home.path().empty());
        // A plain file under this name makes the last case's data folder impossible to create,
        // because nothing can be made beneath a file.
        std::ofstream(home / "blocker") << "not a folder\n";
        // Takes its list by value, so the case table keeps its placeholders. The search starts
        // again after each replacement and ends only because the folder's path has no such
        // character itself.
        const auto expand = [&](std::vector<std::string> texts) {
            for (std::string& t : texts)
                for (std::size_t at; (at = t.find('@')) != std::string::npos;)
                    t.replace(at, 1, home.path());
            return texts;
        };
        // The home folder is handed over as the last argument too, and the fallback log is looked
        // for there.
        const ChildRun run = runHost(vorbel::test::besideTestProgram(VORBEL_AUHOST), expand(c.args), expand(c.env), home.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;

        std::string logPath;
        if (c.dataHome) {
            const std::string product = home / (std::string(c.dataHome) + "/Kestro/Vorbel");
            // The empty entry stands for the product folder itself.
            for (const char* folder : {"", "/Skins", "/groups", "/presets", "/presets/default", "/Temp"})
                EXPECT_TRUE(fs::is_directory(product + folder)) << product + folder;
            logPath = product + "/vadadedidaduAUauhost.log";
            EXPECT_EQ(run.output.find("log location fallback"), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find("log location fallback\n"), std::string::npos) << run.output;
            logPath = "vadadedidadu.log";
        }
        // In the fallback case logPath is only a file name and needs the folder in front. It stays
        // as it is for the checks below, because the log names itself by the path it was opened
        // with.
        const std::string logFile = c.dataHome ? logPath : home / logPath;
        ASSERT_TRUE(fs::is_regular_file(logFile)) << logFile << "\n" << run.output;

        const std::vector<std::string> lines = readLogLines(logFile);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines)
            EXPECT_TRUE(isLogLine(line)) << line;
        const std::vector<std::string> messages = logMessagesOf(lines);
        // The entries must turn up in this order. Those that end in an address, a time or a size
        // give only the fixed beginning, and the separator is listed again at each place where a
        // rule is due.
        const auto missing = missingInOrder(
            messages,
            {"g_pluginStream:0x", logPath + " opened on: ", separator, "Host path: auhost",
             "Kestro Vorbel 1.0.0 ( built: ", separator, "default allocator is malloc",
             "Your message directory is: " + kShellBundle + "/Contents/Resources/messages",
             "No catalog loaded using default locale", separator, "Kestro Vorbel 1.0.0 (", "Current Resolution: ",
             separator, "Initialising System Done!", separator, "Factory init", "after load factories ",
             "OnInit end: ", "----VorbelApp::OnExit() in----", "----VorbelApp::OnExit() out---", separator,
             "Vadadedidadu successful exit", std::string(78, '-'), logPath + " closed on: "});
        // The message after the check is evaluated only on failure, so missing is dereferenced
        // only when it holds an entry.
        EXPECT_FALSE(missing) << "missing or out of order: " << *missing << joinedLines(messages);
        // Opening and closing one unit must start and end the application exactly once.
        EXPECT_EQ(countStartingWith(messages, "OnInit end: "), 1u);
        EXPECT_EQ(countStartingWith(messages, "Vadadedidadu successful exit"), 1u);
        // Guards the index below: with fewer than three messages the unsigned subtraction would
        // wrap around.
        ASSERT_GE(messages.size(), 3u);
        // Only the rule of 78 dashes and the closing line may follow the exit message.
        EXPECT_EQ(messages[messages.size() - 3], "Vadadedidadu successful exit");
        EXPECT_EQ(messages.back().rfind(logPath + " closed on: ", 0), 0u) << messages.back();
    }
}

} // namespace host_process_startup_test
} // namespace kestro::test
