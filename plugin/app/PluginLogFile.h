#pragma once

#include "platform/log/TraceLog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace kestro {

class VorbelApp;

// The process's log file. While it is open it is the process log's sink
// (TraceLog), so every line of every thread lands in it, written whole under
// one lock and flushed at once. Lines also go on to the sink that was
// installed before, so a host program's own sink keeps working.
//
// Opened by openLogFile at start-up and closed by closeLogFile at shutdown,
// both on the main thread while no engine instance exists. writeLine may be
// called from any thread but a render thread (TraceLog queues those lines);
// it waits only for another line being written.
class PluginLogFile : public LogSink {
public:
    static constexpr char kFileStem[] = "vadadedidadu";
    static constexpr char kFlavour[] = "AU";
    static constexpr char kFallbackPath[] = "vadadedidadu.log";

    // Opens path for appending. The first writer (the one getting the
    // file's exclusive lock, held until closing) empties it first; while
    // another copy holds it the file keeps that copy's lines and both add
    // to it. A file that cannot be opened is not reported: its lines are
    // lost.
    explicit PluginLogFile(std::string path);
    // closeLogFile's work: the closing lines, then flush, sync and close.
    ~PluginLogFile() override;

    PluginLogFile(const PluginLogFile&) = delete;
    PluginLogFile& operator=(const PluginLogFile&) = delete;

    const std::string& path() const { return path_; }
    bool isOpen() const { return file_ != nullptr; }
    const void* stream() const { return file_; }

    void writeLine(LogLevel level, std::string_view line) override;
    // The lock every line is written under; tests hold it to show that a
    // render thread never waits for the file.
    std::mutex& lineMutex() { return mutex_; }

    // "vadadedidadu" + "AU" + the host's name + ".log". A '/' in the name
    // becomes '_', so the name never leads into another folder.
    static std::string fileName(const std::string& hostProcessName);
    // The local date and time as asctime gives it, without its line end.
    static std::string localDateTime();

private:
    friend void openLogFile(VorbelApp& app, const std::string& hostProcessName);

    std::mutex mutex_;
    std::string path_;
    std::FILE* file_ = nullptr;
    LogSink* next_ = nullptr;
};

// Start-up: chooses the log's path from the application's user support
// folder (falling back to "vadadedidadu.log" in the current folder, with
// "log location fallback" on standard output), opens it, makes it the
// process log and the application's logFile, and writes the header.
void openLogFile(VorbelApp& app, const std::string& hostProcessName);

// Shutdown: writes the closing lines, closes the file, restores the
// previous sink and deletes the object. Null does nothing.
void closeLogFile(PluginLogFile* logFile);

} // namespace kestro
