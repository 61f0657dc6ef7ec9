#include "engine/media/Streamer.h"

#include "platform/log/TraceLog.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace kestro {

Streamer::Streamer() : completion_(std::make_shared<Completion>()) {
    try {
        std::thread(&Streamer::entry, this).detach();
    } catch (const std::system_error& e) {
        // Without a thread requests are never carried out; die() then
        // reports the streamer as ended at once.
        TraceLog::errorf("Streamer thread did not start: %s", e.what());
        completion_->finished = true;
    }
}

Streamer::~Streamer() = default;

void Streamer::post(Request request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopRequested_) {
            TraceLog::error("Streamer: request after die() dropped");
            return;
        }
        requests_.push_back(std::move(request));
    }
    wake_.notify_one();
}

bool Streamer::die(std::uint32_t timeoutMs) {
    TraceLog::info("Streamer::die() in");
    // Our own reference: the thread deletes the object once it is done.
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
        // Notified under the lock: once the thread sees the flag it may
        // delete the object, condition variable included.
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        wake_.notify_one();
    }
    std::unique_lock<std::mutex> lock(completion->mutex);
    const bool finished = completion->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                    [&] { return completion->finished; });
    if (!finished)
        TraceLog::errorf("Streamer did not end within %u ms", static_cast<unsigned>(timeoutMs));
    TraceLog::info("Streamer::die() out");
    return finished;
}

void Streamer::entry() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopRequested_ || !requests_.empty(); });
        if (stopRequested_)
            break;
        Request request = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        request();
        lock.lock();
    }
    TraceLog::info("Streamer::Entry die set, finishing all requests NOW");
    while (!requests_.empty()) {
        Request request = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        request();
        lock.lock();
    }
    lock.unlock();
    TraceLog::info("Streamer::Entry() out");
    const std::shared_ptr<Completion> completion = completion_;
    delete this;
    {
        std::lock_guard<std::mutex> done(completion->mutex);
        completion->finished = true;
    }
    completion->done.notify_all();
}

} // namespace kestro
