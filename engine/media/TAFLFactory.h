#pragma once

#include "engine/core/ServiceSingleton.h"
#include "engine/media/AudioFileInfo.h"

#include <cstdint>
#include <string>

namespace kestro::TAFL {

// The nine entry points of a TAFL bundle, by the call sites' signatures.
using OpenFunction = std::intptr_t (*)(const char* path, AudioFileInfo* info, std::int32_t mode);
using CloseFunction = void (*)(std::intptr_t handle);
using SeekFunction = std::int64_t (*)(std::intptr_t handle, std::int64_t frame, std::int32_t origin);
using ReadsFunction = std::int64_t (*)(std::intptr_t handle, std::int16_t* buffer, std::int64_t frames);
using ReadfFunction = std::int64_t (*)(std::intptr_t handle, float* buffer, std::int64_t frames);
using GetFormatInfoFunction = void (*)(std::intptr_t handle, char* description);
using LogSink = void (*)(const char* text, int level);
using SetLogCallbackFunction = void (*)(LogSink sink);

// The audio-file factory: the single place where audio files are opened.
// Reading tries libsndfile first and the TAFL bundle for what it refuses;
// writing uses libsndfile only (no TAFL bundle ships on Linux; tests load a
// fake one). Bound once at start-up on the main thread; open and close hold
// no lock and run on whichever thread owns the handle.
class Factory : public ServiceSingleton<Factory> {
public:
    enum Mode : std::int32_t { kRead = 1, kWrite = 2, kReadWrite = 3, kReaderFlag = 0x10000 };

    static constexpr const char* kEntryPointNames[9] = {"Open",  "Close", "Seek",          "Reads",         "Readi",
                                                        "Readf", "Readd", "GetFormatInfo", "SetLogCallback"};

    // Main thread, start-up: loadBundle, then Sndfile::attach. resourcesFolder
    // is the plug-in bundle's Resources folder (may be empty). True when
    // either back end can be used.
    bool load(const std::string& resourcesFolder);
    // Binds "TAFL.bundle" under resourcesFolder; logs what fails.
    void loadBundle(const std::string& resourcesFolder);

    bool taflLoaded() const { return taflLoaded_; }
    bool sndfileAvailable() const { return sndfileAttached_; }
    void* entryPoint(int index) const { return index >= 0 && index < 9 ? entryPoints_[index] : nullptr; }

    // Opens path (mode kRead, kWrite or kReadWrite, kReaderFlag may be or-ed
    // into kRead); info is filled on success (set rate, channels and format
    // before writing). Null after logging when no back end can open it.
    AudioFileHandle* open(const std::string& path, AudioFileInfo& info, std::int32_t mode);

private:
    friend class ServiceSingleton<Factory>;
    Factory() = default;
    ~Factory();

    void* bundle_ = nullptr;
    bool taflLoaded_ = false;
    bool sndfileAttached_ = false;
    void* entryPoints_[9] = {};
};

// The TAFL bundle's log sink: level 0 information, level 3 error, "TAFL:"
// before the text; other levels are dropped. Any thread.
void logFromTAFL(const char* text, int level);
// Historical name of the sink.
inline void taflLogCallback(const char* text, int level) { logFromTAFL(text, level); }

} // namespace kestro::TAFL

namespace kestro {

// Closes the file through its back end and frees the handle; null is ignored.
void closeAudioFileHandle(AudioFileHandle* handle);
// Closes a file written through handle (as closeAudioFileHandle) and says
// whether it holds the frames given. An encoder (FLAC) writes the frames it
// still holds at the close, whose failure the library does not return, so
// such a file is read back for its count; other files are taken as written.
bool closeWrittenAudioFile(AudioFileHandle* handle, const std::string& systemPath, std::int32_t format,
                           std::int64_t frames);

// Dispatch on the handle's back end; a handle of no back end reads nothing.
// Seek: new position or -1. Reads: frames read (interleaved).
std::int64_t seekAudioFile(AudioFileHandle* handle, std::int64_t frame);
std::int64_t readAudioFrames(AudioFileHandle* handle, float* interleaved, std::int64_t frames);
std::int64_t readAudioFrames(AudioFileHandle* handle, double* interleaved, std::int64_t frames);
std::int64_t readAudioFrames(AudioFileHandle* handle, std::int16_t* interleaved, std::int64_t frames);

} // namespace kestro
