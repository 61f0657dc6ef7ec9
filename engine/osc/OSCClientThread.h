#pragma once

#include "engine/threads/ThreadDetached.h"

#include <atomic>
#include <memory>

namespace kestro {

class OSCSendQueue;

// What the client and its send thread share; it outlives the thread
// object, which deletes itself.
struct OSCClientThreadControl {
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> exited{false};
};

// The one thread that sends the client's packets as UDP datagrams, in the
// order they were queued. The queue belongs to the client and outlives the
// thread (the client waits for `exited` before it lets the queue go).
class OSCClientThread : public ThreadDetached {
public:
    OSCClientThread(std::shared_ptr<OSCClientThreadControl> control, OSCSendQueue& queue);
    ~OSCClientThread() override;
    void* Entry() override;

    // The stopping thread: asks the thread to end and wakes it. Requests
    // already taken are sent; those queued later stay for the next thread.
    static void die(OSCClientThreadControl& control, OSCSendQueue& queue);

private:
    std::shared_ptr<OSCClientThreadControl> control_;
    OSCSendQueue& queue_;
};

} // namespace kestro
