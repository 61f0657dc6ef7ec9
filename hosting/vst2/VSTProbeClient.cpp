// The helper writes one line per record ("R" and the eleven fields, tab
// separated) or one exception line ("X" and its text) to fd 3, then exits
// 0. Anything else (a signal, a non-zero exit, silence past the limit)
// means the plug-in cannot be used; the helper is killed when it overstays.

#include "hosting/vst2/VSTProbeClient.h"

#include "engine/util/StringUtils.h"
#include "hosting/au/AUInfo.h"
#include "hosting/scan/CachePathText.h"
#include "hosting/vst3/VST3CacheEntry.h"
#include "platform/log/TraceLog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace kestro {

namespace {
namespace probeclient {

std::string explicitHelper;
// Limits the reading of the output; the helper's exit has its own limit in runHelper.
double timeoutSeconds = 30.0;

// Asks the dynamic loader which binary holds helperPath, so the result is the folder of the
// library or program this code is linked into. A name without a slash gives ".", a failed lookup
// an empty string.
std::string ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&VSTProbeClient::helperPath), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Needs exactly twelve fields, the tag and the eleven of joinRecord, and returns false before
// touching r otherwise. Numeric text that does not parse becomes 0, and isSynth is set only by the
// exact text "1".
bool parseRecord(const std::string& line, VSTPluginRecord& r) {
    std::vector<std::string> f;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        f.push_back(field);
    // getline yields no field after a final tab, so the empty one is added here: "a" and a tab
    // must count as two fields.
    if (line.size() && line.back() == '\t')
        f.emplace_back();
    if (f.size() != 12 || f[0] != "R")
        return false;
    r.path = unescapeCachePath(f[1]);
    r.fileName = f[2];
    r.effectName = f[3];
    r.vendor = f[4];
    r.subFolder = f[5];
    r.typeId = f[6];
    r.idText = f[7];
    r.isSynth = f[8] == "1" ? 1 : 0;
    r.hasConfig = static_cast<std::uint32_t>(std::strtoul(f[9].c_str(), nullptr, 10));
    r.ins = static_cast<std::int32_t>(std::strtol(f[10].c_str(), nullptr, 10));
    r.outs = static_cast<std::int32_t>(std::strtol(f[11].c_str(), nullptr, 10));
    return true;
}

} // namespace probeclient
} // namespace

// A path given to setHelperPath wins over the lookup beside the binary.
std::string VSTProbeClient::helperPath() {
    if (!probeclient::explicitHelper.empty())
        return probeclient::explicitHelper;
    return probeclient::ownFolder() + "/vorbel-vst2-probe";
}

void VSTProbeClient::setHelperPath(const std::string& path) { probeclient::explicitHelper = path; }
void VSTProbeClient::setTimeoutSeconds(double seconds) { probeclient::timeoutSeconds = seconds; }

// The path goes in twice: as the helper's argument and as the name each returned record must carry
// to be kept.
VSTProbeClient::Result VSTProbeClient::probe(const std::string& path, const std::string& root) {
    return runHelper({path, root}, path);
}

VSTProbeClient::Result VSTProbeClient::probeVST3(const std::string& bundle) {
    return runHelper({"--vst3", bundle}, bundle);
}

// The key is the three numbers in decimal, such as "1;2;3". parseOutput builds the same text from
// each returned line, so both places must keep the same format.
VSTProbeClient::Result VSTProbeClient::probeAU(std::uint32_t manufacturer, std::uint32_t type,
                                               std::uint32_t subtype) {
    const std::string m = std::to_string(manufacturer), t = std::to_string(type), s = std::to_string(subtype);
    return runHelper({"--au", m, t, s}, m + ";" + t + ";" + s);
}

// Starts the helper, reads its pipe to the end, waits for its exit and only then parses, so output
// from a helper that ends badly is dropped. Blocks the caller, for up to the time limit plus about
// five seconds.
VSTProbeClient::Result VSTProbeClient::runHelper(const std::vector<std::string>& args, const std::string& probed) {
    Result result;
    const std::string helper = helperPath();
    // Checked first so that a missing helper is reported as NoHelper and not blamed on the
    // plug-in.
    if (access(helper.c_str(), X_OK) != 0) {
        result.outcome = Outcome::NoHelper;
        result.message = "no probe helper at " + helper;
        TraceLog::error("VST: " + result.message);
        return result;
    }
    int fds[2];
    // O_CLOEXEC keeps the pipe's ends out of other programs started meanwhile; a write end held
    // there would delay the end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.outcome = Outcome::NoHelper;
        result.message = "no pipe";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // The plug-in's chatter must not reach our own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Owns the text argv points into. It must be complete before the pointers are taken, because
    // growing it could move the strings.
    std::vector<std::string> words{helper};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or read would not see the end of file when the helper
    // exits.
    close(fds[1]);
    // posix_spawn returns the error number itself, so strerror gets rc and not errno.
    if (rc != 0) {
        close(fds[0]);
        result.outcome = Outcome::NoHelper;
        result.message = std::string("cannot start the probe helper: ") + std::strerror(rc);
        return result;
    }
    std::string data;
    // One fixed end time, so a helper that keeps writing gains nothing by it; steady_clock ignores
    // changes to the system time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(probeclient::timeoutSeconds * 1000));
    bool timedOut = false;
    bool tooMuch = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most 200 ms at a time, or less near the end: with 30 ms left it waits 30.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (ready < 0 && errno != EINTR)
            break;
        // An idle slice or an interrupted poll goes back to the deadline check.
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
            // Tested after each append, so data passes the limit by at most one 4096-byte buffer.
            if (data.size() > kMaxHelperOutput) {
                tooMuch = true;
                break;
            }
        } else if (n == 0 || errno != EINTR) {
            // End of file, or a read error other than an interruption; the exit status then
            // decides the outcome.
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    if (tooMuch) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.outcome = Outcome::Crashed;
        result.message = "wrote more than " + std::to_string(kMaxHelperOutput) + " bytes and was stopped";
        return result;
    }
    if (timedOut) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.outcome = Outcome::TimedOut;
        result.message = "did not answer within the time limit";
        return result;
    }
    // EOF: the helper ends or has closed fd 3; it still may hang in exit.
    const auto exitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    pid_t done = 0;
    // Polls every 10 ms instead of blocking in waitpid, so the five-second limit can take effect.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < exitDeadline)
        usleep(10000);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // A helper killed just above normally ends here too, with a message naming signal 9.
    if (done == 0 || WIFSIGNALED(status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.outcome = Outcome::Crashed;
        result.message = WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                             : "ended with status " + std::to_string(WEXITSTATUS(status));
        return result;
    }
    parseOutput(data, probed, result);
    return result;
}

void VSTProbeClient::parseOutput(const std::string& data, const std::string& probed, Result& result) {
    std::istringstream lines(data);
    std::string line;
    // An A or 3 line that does not parse is counted here too, while an R line that does not parse
    // is just skipped.
    std::size_t forged = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("I\t", 0) == 0 || line.rfind("E\t", 0) == 0) {
            TraceLog::write(line[0] == 'E' ? LogLevel::Error : LogLevel::Info, line.substr(2));
            continue;
        }
        if (line.rfind("X\t", 0) == 0) {
            result.outcome = Outcome::Exception;
            result.message = line.substr(2);
            // The exception voids the VST2 records read before it, and no line after it is looked
            // at.
            result.records.clear();
            return;
        }
        if (line.rfind("A\t", 0) == 0) {
            AUInfo info;
            if (parseAUCacheLine(line.substr(2), info) &&
                std::to_string(info.manufacturer) + ";" + std::to_string(info.type) + ";" +
                        std::to_string(info.subtype) ==
                    probed)
                result.auLines.push_back(line.substr(2));
            else
                ++forged;
            continue;
        }
        if (line.rfind("3\t", 0) == 0) {
            VST3CacheEntry entry;
            if (parseVST3Entry(line.substr(2), '\t', entry) && entry.path == probed)
                result.vst3Lines.push_back(line.substr(2));
            else
                ++forged;
            continue;
        }
        VSTPluginRecord r;
        if (!probeclient::parseRecord(line, r))
            continue;
        // r.path is already unescaped here, so probed must be the plain path.
        if (r.path == probed)
            result.records.push_back(r);
        else
            ++forged;
    }
    if (forged > 0)
        TraceLog::errorf("VST: the probe of %s gave %zu record(s) for another library, left out", probed.c_str(),
                         forged);
}

} // namespace kestro
