#pragma once

#include "engine/threads/ThreadDetached.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

class MutexOLD;
class OSCReceiver;

// What the server and its receive thread share. It outlives both: the
// thread object deletes itself when it ends, so the server only ever looks
// at this.
struct OSCThreadControl {
    std::uint16_t port = 0;
    bool allInterfaces = false;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> startFailed{false};
    // Set as the thread's last act, whatever ended it.
    std::atomic<bool> ended{false};
    std::atomic<std::uint16_t> boundPort{0};
};

// The thread that receives OSC over UDP: waits on its socket, reads every
// waiting datagram into a pooled buffer and runs it through the receiver
// while it holds the server's tree lock. The socket binds 127.0.0.1 unless
// the control asks for every interface. Stopped by die(), which wakes it
// with a datagram.
class OSCThread : public ThreadDetached {
public:
    // The lock and the receiver must outlive the thread (the server waits
    // for `ended` before deleting them).
    OSCThread(std::shared_ptr<OSCThreadControl> control, MutexOLD& treeLock, OSCReceiver& receiver);
    ~OSCThread() override;

    void* Entry() override;

    // Any thread but the receive thread: asks the thread to end and wakes it.
    static void die(OSCThreadControl& control);

private:
    bool openSocket(class UdpSocket& socket);
    void readPass(class UdpSocket& socket);

    std::shared_ptr<OSCThreadControl> control_;
    MutexOLD& treeLock_;
    OSCReceiver& receiver_;
    bool waitFailureLogged_ = false;
    bool noBufferLogged_ = false;
    std::int64_t noBufferCount_ = 0;
};

} // namespace kestro
