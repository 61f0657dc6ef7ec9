// The application's start-up and shutdown as a fresh host process sees them:
// the host program runs as a child with its home and data folders in an
// empty temporary folder, opens one unit of the bundle and ends.

#include "tests/fixtures/TempFolder.h"
#include "tests/plugin_bundle/LogFileLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

const std::string kShellBundle = VORBEL_SHELL_BUNDLE;
const std::string kAuhost = VORBEL_AUHOST;

struct ChildRun {
    int exitCode = -1;
    std::string output; // standard output and error
};

// Runs the host program in folder `cwd` with this process's environment,
// less HOME and XDG_*, plus `env`.
ChildRun runHost(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd) {
    std::vector<std::string> argStore = {kAuhost};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_", 4) != 0)
            envStore.emplace_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = cwd + "/host-output.txt";

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::chdir(cwd.c_str()) != 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ChildRun run;
    if (pid < 0)
        return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(outPath);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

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
        TempFolder home;
        ASSERT_FALSE(home.path().empty());
        std::ofstream(home / "blocker") << "not a folder\n";
        const auto expand = [&](std::vector<std::string> texts) {
            for (std::string& t : texts)
                for (std::size_t at; (at = t.find('@')) != std::string::npos;)
                    t.replace(at, 1, home.path());
            return texts;
        };
        const ChildRun run = runHost(expand(c.args), expand(c.env), home.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;

        std::string logPath;
        if (c.dataHome) {
            const std::string product = home / (std::string(c.dataHome) + "/Kestro/Vorbel");
            for (const char* folder : {"", "/Skins", "/groups", "/presets", "/presets/default", "/Temp"})
                EXPECT_TRUE(fs::is_directory(product + folder)) << product + folder;
            logPath = product + "/vadadedidaduAUauhost.log";
            EXPECT_EQ(run.output.find("log location fallback"), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find("log location fallback\n"), std::string::npos) << run.output;
            logPath = "vadadedidadu.log";
        }
        const std::string logFile = c.dataHome ? logPath : home / logPath;
        ASSERT_TRUE(fs::is_regular_file(logFile)) << logFile << "\n" << run.output;

        const std::vector<std::string> lines = readLogLines(logFile);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines)
            EXPECT_TRUE(isLogLine(line)) << line;
        const std::vector<std::string> messages = logMessagesOf(lines);
        const auto missing = missingInOrder(
            messages,
            {"g_pluginStream:0x", logPath + " opened on: ", separator, "Host path: auhost",
             "Kestro Vorbel 1.0.0 ( built: ", separator, "default allocator is kCFAllocatorSystemDefault",
             "Your message directory is: " + kShellBundle + "/Contents/Resources/messages",
             "No catalog loaded using default locale", separator, "Kestro Vorbel 1.0.0 (", "Current Resolution: ",
             separator, "Initialising System Done!", separator, "Factory init", "after load factories ",
             "OnInit end: ", "----VorbelApp::OnExit() in----", "----VorbelApp::OnExit() out---", separator,
             "Vadadedidadu successful exit", std::string(78, '-'), logPath + " closed on: "});
        EXPECT_FALSE(missing) << "missing or out of order: " << *missing << joinedLines(messages);
        EXPECT_EQ(countStartingWith(messages, "OnInit end: "), 1u);
        EXPECT_EQ(countStartingWith(messages, "Vadadedidadu successful exit"), 1u);
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages[messages.size() - 3], "Vadadedidadu successful exit");
        EXPECT_EQ(messages.back().rfind(logPath + " closed on: ", 0), 0u) << messages.back();
    }
}

} // namespace
} // namespace kestro::test
