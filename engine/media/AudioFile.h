#pragma once

#include "engine/media/AudioFileInfo.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestro {

struct IORequest;

// A streamed file: the base of the streamed reader and writer. Its
// requests run on the streamer's thread in queue order; the object is
// deleted there after its close request.
class AudioFile {
public:
    explicit AudioFile(std::string filePath) : path(std::move(filePath)) {}
    virtual ~AudioFile() = default;
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Disk thread.
    virtual void executeRequest(IORequest& request) = 0;
    // Before deletion, under the file's mutex.
    virtual void freeBuffers() = 0;
    // Queues what is buffered (writers); called before every close.
    virtual void flush() = 0;

    std::mutex& getMutex() { return mutex_; }
    bool isClosing() const { return closing.load(std::memory_order_acquire); }

    AudioFileHandle* handle = nullptr;
    AudioFileInfo info;
    std::uint32_t bytesPerSample = 4;
    std::int32_t sampleCode = 6; // 2: 16-bit integers, 6: 32-bit floats
    std::string path;
    std::uint32_t size = 0;
    std::atomic<bool> closing{false};

private:
    std::mutex mutex_;
};

} // namespace kestro
