#pragma once

#include "engine/core/ServiceSingleton.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestro {

// The disk streamer: one thread that carries out queued disk requests in
// order. The file side that fills the queue is not built yet; start-up
// creates the streamer (which starts its thread) and shutdown ends it.
//
// Once started the object belongs to its thread: die() asks the thread to
// finish every queued request and end, and the thread then deletes the
// object. post() and die() from any thread but the render thread.
class Streamer : public ServiceSingleton<Streamer> {
public:
    using Request = std::function<void()>;

    // Queues a request; dropped (logged) once die() was asked.
    void post(Request request);

    // Asks the thread to finish every queued request and end, and waits for
    // that at most timeoutMs. True when the thread finished; false (logged)
    // when it did not, in which case it still ends and deletes the object
    // whenever its requests return. Either way the caller must no longer
    // touch the object, and forgetInstance() drops the singleton's pointer.
    bool die(std::uint32_t timeoutMs);

    // Shutdown: forgets the instance without deleting it (its thread does).
    static void forgetInstance() { forget(); }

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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> requests_;
    bool stopRequested_ = false;
    std::shared_ptr<Completion> completion_;
};

} // namespace kestro
