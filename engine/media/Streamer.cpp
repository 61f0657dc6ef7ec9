/*
 * Runs one detached disk thread that carries out file requests queued by other threads. Producers
 * push into incoming_; the thread moves requests to pending_, which it alone works through, and
 * runs them one by one in entry. A request is owned by the Streamer from the moment
 * addToRequestQueue returns true until execute releases or deletes it. The object frees itself:
 * die asks the thread to stop, the thread finishes the waiting requests, deletes the Streamer and
 * signals through a completion record that outlives it. The lists of open paths have mutexes of
 * their own, apart from the queue.
 */
#include "engine/media/Streamer.h"

#include "engine/media/AudioFile.h"
#include "engine/media/IORequest.h"
#include "engine/media/StreamedAudioFileRead.h"
#include "platform/log/TraceLog.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace kestro {

namespace {
// Serves both as the longest sleep of the disk thread and as the shortest span over which a load
// is measured.
std::atomic<std::uint32_t> windowMs{1000};

// The steady clock keeps the load figures right when the system time is changed.
std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
} // namespace

// Zero selects the default, which also keeps the span that entry divides by above zero.
void Streamer::setWindowMsForTests(std::uint32_t ms) { windowMs.store(ms ? ms : 1000); }

Streamer::Streamer() : completion_(std::make_shared<Completion>()) {
    TraceLog::info("Streamer::Streamer()");
    for (auto& load : loads_)
        load.store(0.0f);
    // Spare read requests exist before the first block asks for one.
    IORequest::prefillReadPool(IORequest::kPoolLimit);
    try {
        // Started last, when the members and the pool are ready, since entry uses them at once. It
        // is detached because the thread deletes the object that would have to join it.
        std::thread(&Streamer::entry, this).detach();
    } catch (const std::system_error& e) {
        // Without a thread requests are never carried out; die() then
        // reports the streamer as ended at once.
        TraceLog::errorf("Streamer thread did not start: %s", e.what());
        completion_->finished = true;
    }
}

Streamer::~Streamer() = default;

// False means the caller still owns the request and has to free it or account for its contents.
bool Streamer::addToRequestQueue(IORequest* request) {
    if (!request)
        return false;
    if (!incoming_.push(request)) {
        // Only counted here, which is cheap enough for the render thread; entry writes the log
        // line.
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Set after the push, so a thread that sees the flag also finds the request. It makes the wait
    // return even if the notification came before the wait began.
    wakePending_.store(true, std::memory_order_release);
    // The render thread must not wait for the mutex: a missed wake-up costs
    // at most one wait period.
    if (wakeMutex_.try_lock()) {
        wake_.notify_one();
        wakeMutex_.unlock();
    } else {
        wake_.notify_one();
    }
    return true;
}

void Streamer::post(Request work) {
    if (dieRequested_.load()) {
        TraceLog::error("Streamer: request after die() dropped");
        return;
    }
    // Made with new rather than taken from a pool, which is why execute deletes calls instead of
    // releasing them.
    IORequest* request = new IORequest();
    request->kind = IORequest::IO_CALL;
    request->call = std::move(work);
    if (!addToRequestQueue(request)) {
        TraceLog::error("Streamer: request queue full, request dropped");
        delete request;
    }
}

// The Streamer must not be used after this, whatever the result: on a timeout the thread carries
// on and deletes the object later.
bool Streamer::die(std::uint32_t timeoutMs) {
    TraceLog::info("Streamer::die() in");
    // A copy of the shared pointer, because completion_ itself may vanish with the object while
    // this function still waits.
    const std::shared_ptr<Completion> completion = completion_;
    {
        std::lock_guard<std::mutex> lock(completion->mutex);
        if (completion->finished) {
            // No thread ever ran, so the object is still ours to free.
            delete this;
            TraceLog::info("Streamer::die() out");
            return true;
        }
    }
    {
        // Under the lock: once the thread sees the flag it may delete the
        // object, condition variable included.
        std::lock_guard<std::mutex> lock(wakeMutex_);
        dieRequested_.store(true);
        wake_.notify_one();
    }
    std::unique_lock<std::mutex> lock(completion->mutex);
    // The predicate covers a thread that finished before the wait began, whose notification nobody
    // heard.
    const bool finished = completion->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                    [&] { return completion->finished; });
    if (!finished)
        TraceLog::errorf("Streamer did not end within %u ms", static_cast<unsigned>(timeoutMs));
    TraceLog::info("Streamer::die() out");
    return finished;
}

void Streamer::moveIncoming() {
    while (IORequest* request = incoming_.pop())
        pending_.push_back(request);
}

// The caller has already taken the request out of pending_, so the sweep in doCloseFile cannot
// free the close request being run here.
void Streamer::execute(IORequest* request) {
    if (request->kind == IORequest::IO_CALL) {
        request->call();
        delete request;
        return;
    }
    if (request->kind == IORequest::IO_CLOSE)
        doCloseFile(request->file, false);
    else if (request->file)
        request->file->executeRequest(*request);
    // Releasing returns the request for reuse; one that is not taken back is deleted.
    if (!IORequest::release(request))
        delete request;
}

void Streamer::entry() {
    TraceLog::info("Streamer::entry() in");
    std::uint64_t windowStart = nowMs();
    std::uint64_t idle = 0;
    while (!dieRequested_.load()) {
        if (pending_.empty()) {
            const std::uint64_t before = nowMs();
            {
                std::unique_lock<std::mutex> lock(wakeMutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(windowMs.load()),
                               [&] { return dieRequested_.load() || wakePending_.load(); });
                // Cleared before moveIncoming runs: a request pushed earlier is picked up there,
                // and a later one sets the flag again and ends the next wait at once.
                wakePending_.store(false);
            }
            if (dieRequested_.load()) {
                TraceLog::info("Streamer::Entry() intercepted die signal");
                break;
            }
            const std::uint64_t now = nowMs();
            idle += now - before;
            if (now - windowStart >= windowMs.load()) {
                // The load is the share of the span not spent waiting: 750 ms idle in 1000 ms
                // gives 0.25.
                const double busy = 1.0 - static_cast<double>(idle) / static_cast<double>(now - windowStart);
                loads_[loadIndex_].store(static_cast<float>(busy < 0.0 ? 0.0 : busy));
                // Four slots used in a ring, the oldest value being overwritten next.
                loadIndex_ = static_cast<std::uint16_t>((loadIndex_ + 1) % 4);
                windowStart = now;
                idle = 0;
            }
        }
        // The exchange resets the count, so a burst of drops gives one line instead of one per
        // request.
        if (dropped_.exchange(0) > 0)
            TraceLog::error("Streamer: request queue full, requests dropped");
        moveIncoming();
        while (!pending_.empty() && !dieRequested_.load()) {
            IORequest* request = pending_.front();
            pending_.pop_front();
            execute(request);
            // Fetched after every request, so new arrivals join the end of pending_ without
            // another wait.
            moveIncoming();
        }
    }
    // Every waiting request still runs, the incoming ones included.
    moveIncoming();
    // Skipping these would lose recorded samples and leave files unclosed. The repeated fetch also
    // catches requests queued by a call that is just running.
    while (!pending_.empty()) {
        TraceLog::info("Streamer::Entry die set, finishing all requests NOW");
        IORequest* request = pending_.front();
        pending_.pop_front();
        execute(request);
        moveIncoming();
    }
    // Only after the last request has run, since execute still releases into the pools.
    IORequest::clearPools();
    for (auto& load : loads_)
        load.store(0.0f);
    {
        std::lock_guard<std::mutex> lock(readListMutex_);
        openForRead_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(writeListMutex_);
        openForWrite_.clear();
    }
    TraceLog::info("Streamer::Entry() out");
    // Taken while the object exists; after the delete below only this local copy may be touched.
    const std::shared_ptr<Completion> completion = completion_;
    // die() sets the flag and signals under this mutex: wait until it has
    // let go before the mutex goes with the object.
    { std::lock_guard<std::mutex> settled(wakeMutex_); }
    delete this;
    {
        // Set after the delete, so a true result from die means the Streamer and its thread's work
        // are gone.
        std::lock_guard<std::mutex> done(completion->mutex);
        completion->finished = true;
    }
    completion->done.notify_all();
}

// The values stand in slot order, not by age, and each is read on its own, so a new load may
// arrive between two reads.
std::array<float, 4> Streamer::getLoads() const {
    return {loads_[0].load(), loads_[1].load(), loads_[2].load(), loads_[3].load()};
}

bool Streamer::isFileOpenedInRead(const std::string& path) {
    std::lock_guard<std::mutex> lock(readListMutex_);
    return openForRead_.count(path) != 0;
}

// Locked because files are registered by other threads while the disk thread may remove entries or
// clear the list.
void Streamer::addFileToOpenReadList(const std::string& path) {
    std::lock_guard<std::mutex> lock(readListMutex_);
    openForRead_.insert(path);
}

void Streamer::removeFileFromOpenReadList(const std::string& path) {
    std::lock_guard<std::mutex> lock(readListMutex_);
    openForRead_.erase(path);
}

bool Streamer::isFileOpenedInWrite(const std::string& path) {
    std::lock_guard<std::mutex> lock(writeListMutex_);
    return openForWrite_.count(path) != 0;
}

// StreamedAudioFileWrite calls this once its open has succeeded and takes the path out at the end
// of its close.
void Streamer::addFileToOpenWriteList(const std::string& path) {
    std::lock_guard<std::mutex> lock(writeListMutex_);
    openForWrite_.insert(path);
}

void Streamer::removeFileFromOpenWriteList(const std::string& path) {
    std::lock_guard<std::mutex> lock(writeListMutex_);
    openForWrite_.erase(path);
}

// Deletes the file. With direct set the queue is left alone, so no request naming the file may be
// waiting then, or it would later run on a deleted object.
void Streamer::doCloseFile(AudioFile* file, bool direct) {
    if (!file)
        return;
    TraceLog::info("Streamer::doCloseFile:" + file->path);
    if (!direct) {
        // Requests still in incoming_ must be swept as well, as they hold the same pointer.
        moveIncoming();
        for (auto it = pending_.begin(); it != pending_.end();) {
            // Calls are kept because they are work of their own. A second close of the same file
            // is removed too, which prevents a double delete.
            if ((*it)->file == file && (*it)->kind != IORequest::IO_CALL) {
                if (!IORequest::release(*it))
                    delete *it;
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    {
        // The scope ends before the delete, because the mutex belongs to the file and must be
        // unlocked before it is destroyed.
        std::lock_guard<std::mutex> lock(file->getMutex());
        file->freeBuffers();
    }
    delete file;
}

} // namespace kestro
