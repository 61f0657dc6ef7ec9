#pragma once

#include "editing/EditingServices.h"
#include "platform/log/TraceLog.h"
#include "plugin/au/FlavourInfo.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kestro {

class VorbelDocument;
class VorbelInstance;

namespace vorbelctl {

// One engine instance with its layout document and no audio: 44100 Hz,
// blocks of 512 unless given, processing never started. It sets up what the
// application's start-up and the plug-in's initialisation would (the
// temporary folder, the document services and undo history, the device list, the host
// device with the channel counts of a stereo unit of the given flavour),
// keeps the log in memory, and releases the process-wide objects again
// when it goes.
//
// One per process, on the thread that uses it.
class HeadlessSession {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kBlockSize = 512;
    static constexpr int kChannelsPerBus = 2;
    static constexpr std::uint32_t kStreamerTimeoutMs = 5000;

    explicit HeadlessSession(FlavourKind flavour = FlavourKind::Effect, int sampleRate = kSampleRate,
                             int blockSize = kBlockSize);
    ~HeadlessSession();

    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // Null when the instance came up without one.
    VorbelDocument* document();
    VorbelInstance* instance() { return instance_.get(); }
    // The message of the first error line since the last forgetErrors, or
    // empty.
    std::string firstError() const;
    void forgetErrors();

private:
    class ErrorSink : public LogSink {
    public:
        void writeLine(LogLevel level, std::string_view line) override;
        std::string first() const;
        void clear();

    private:
        mutable std::mutex mutex_;
        std::string first_;
    };

    ErrorSink sink_;
    LogSink* previousSink_;
    EditingServices services_;
    std::unique_ptr<VorbelInstance> instance_;
};

} // namespace vorbelctl
} // namespace kestro
