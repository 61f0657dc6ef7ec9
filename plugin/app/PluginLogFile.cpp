#include "plugin/app/PluginLogFile.h"

#include "plugin/app/AppGlobals.h"
#include "plugin/app/VorbelApp.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestro {

namespace {
const std::string kSeparator(79, '-');
}

PluginLogFile::PluginLogFile(std::string path) : path_(std::move(path)) {
    // Another copy of the plug-in (the other sample-size variant in the
    // same host, or another host process) may be writing this file: only
    // the one holding the lock empties it, the others add to it. Every
    // write appends, so neither overwrites the other's lines.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
    }
    file_ = ::fdopen(fd, "a");
    if (!file_)
        ::close(fd);
}

PluginLogFile::~PluginLogFile() {
    TraceLog::drainRenderLines();
    const std::string when = localDateTime();
    TraceLog::info(std::string(78, '-'));
    TraceLog::info(path_ + " closed on: " + when);
    if (TraceLog::sink() == this)
        TraceLog::setSink(next_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) {
        std::fflush(file_);
        ::fsync(::fileno(file_));
        std::fclose(file_);
        file_ = nullptr;
    }
}

void PluginLogFile::writeLine(LogLevel level, std::string_view line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (file_) {
            std::fwrite(line.data(), 1, line.size(), file_);
            std::fflush(file_);
        }
    }
    if (next_)
        next_->writeLine(level, line);
}

std::string PluginLogFile::fileName(const std::string& hostProcessName) {
    std::string name = std::string(kFileStem) + kFlavour;
    for (char c : hostProcessName)
        name += c == '/' ? '_' : c;
    return name + ".log";
}

std::string PluginLogFile::localDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char work[128] = {};
    // At most 79 characters, as the header has always shown.
    std::string text = ::asctime_r(&local, work) ? std::string(work).substr(0, 79) : std::string();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void openLogFile(VorbelApp& app, const std::string& hostProcessName) {
    std::string path;
    if (app.appSupportFolders.empty() || app.appSupportFolders[0].empty()) {
        std::fputs("log location fallback\n", stdout);
        std::fflush(stdout);
        path = PluginLogFile::kFallbackPath;
    } else {
        path = app.appSupportFolders[0] + "/" + PluginLogFile::fileName(hostProcessName);
    }

    // A file left open by an earlier start-up in this process is closed
    // first, so its lines end there.
    if (app.logFile) {
        closeLogFile(app.logFile);
        app.logFile = nullptr;
    }
    auto* file = new PluginLogFile(path);
    file->next_ = TraceLog::sink();
    TraceLog::setSink(file);
    app.logFile = file;

    char address[32];
    std::snprintf(address, sizeof address, "%p", file->stream());
    TraceLog::info(std::string("g_pluginStream:") + address);
    TraceLog::info(path + " opened on: " + PluginLogFile::localDateTime());
    TraceLog::info(kSeparator);
    if (!hostProcessName.empty())
        TraceLog::info("Host path: " + hostProcessName);
    TraceLog::info(std::string(kProductTitle) + " " + kProductVersion + " ( built: " + kBuildDate + " ) log file");
    TraceLog::info(kSeparator);
}

void closeLogFile(PluginLogFile* logFile) { delete logFile; }

} // namespace kestro
