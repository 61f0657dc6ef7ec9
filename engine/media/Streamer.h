#pragma once

#include "engine/core/ServiceSingleton.h"
#include "engine/media/IORequestQueue.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace kestro {

class AudioFile;
class StreamedAudioFileRead;
struct IORequest;

// The disk thread: carries out IORequests (read a block, free a block,
// write a buffer, close a file) strictly in queue order, and keeps the
// lists of paths open for streamed reading and for writing so that no file
// is read while written or the reverse.
//
// Once started the object belongs to its thread: die() makes the thread
// run every waiting request and end, and the thread then deletes the
// object. addToRequestQueue from any thread, the render thread included
// (lock-free, never blocks); post, die and the open lists from any thread
// but the render thread.
class Streamer : public ServiceSingleton<Streamer> {
public:
    using Request = std::function<void()>;

    // Queues a request; false (logged later, never on the render thread)
    // when the queue is full or die() was asked.
    bool addToRequestQueue(IORequest* request);
    // Queues a piece of work as a request; dropped (logged) once die() was asked.
    void post(Request request);

    // Asks the thread to run every waiting request and end, and waits for
    // that at most timeoutMs. True when it finished; false (logged) when it
    // did not, in which case it still ends and deletes the object whenever
    // its requests return. Either way the caller must no longer touch the
    // object; forgetInstance() drops the singleton's pointer.
    bool die(std::uint32_t timeoutMs);
    static void forgetInstance() { forget(); }

    bool isFileOpenedInRead(const std::string& path);
    void addFileToOpenReadList(const std::string& path);
    void removeFileFromOpenReadList(const std::string& path);
    bool isFileOpenedInWrite(const std::string& path);
    void addFileToOpenWriteList(const std::string& path);
    void removeFileFromOpenWriteList(const std::string& path);

    // Closes and deletes the file: on the disk thread (an IO_CLOSE, which
    // first drops the file's other pending requests) or at once when direct.
    void doCloseFile(AudioFile* file, bool direct);

    // A read request for block of file; null when the file is closing.
    IORequest* createReadRequest(StreamedAudioFileRead* file, std::uint32_t block);
    // Gives a block back (see StreamedAudioFileRead).
    void returnBuffer(StreamedAudioFileRead* file, std::uint32_t block, bool immediate);

    // The busy share (0..1) of the last four one-second windows.
    std::array<float, 4> getLoads() const;
    // Length of a load window and of the idle wait, in ms (tests shorten it).
    static void setWindowMsForTests(std::uint32_t ms);

private:
    friend class ServiceSingleton<Streamer>;
    Streamer();
    ~Streamer();

    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };

    void entry();
    void moveIncoming();
    void execute(IORequest* request);

    IORequestQueue incoming_;
    std::deque<IORequest*> pending_; // disk thread only
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> dieRequested_{false};
    std::atomic<std::uint64_t> dropped_{0};
    std::mutex readListMutex_;
    std::mutex writeListMutex_;
    std::set<std::string> openForRead_;
    std::set<std::string> openForWrite_;
    std::array<std::atomic<float>, 4> loads_{};
    std::uint16_t loadIndex_ = 0;
    std::shared_ptr<Completion> completion_;
};

} // namespace kestro
