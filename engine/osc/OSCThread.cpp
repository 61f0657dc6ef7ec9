/*
 * Runs the receive loop of the OSC server on its own thread. Entry opens the socket, waits in
 * slices and calls readPass, which drains waiting datagrams into the receiver under the tree lock.
 * The shared control carries the stop request in one direction and the bound port, start failure
 * and end in the other. die sets the stop flag and then sends a datagram to the socket to end the
 * wait.
 */
#include "engine/osc/OSCThread.h"

#include "engine/osc/OSCReceiver.h"
#include "engine/threads/MutexLocker.h"
#include "platform/log/TraceLog.h"
#include "platform/net/UdpSocket.h"

#include <cerrno>

namespace kestro {

namespace {
// The wake datagram ends the wait at once; the slice only covers a stop
// asked before the socket was bound, when no datagram can reach it.
constexpr int kWaitSliceMs = 1000;
} // namespace

OSCThread::OSCThread(std::shared_ptr<OSCThreadControl> control, MutexOLD& treeLock, OSCReceiver& receiver)
    : control_(std::move(control)), treeLock_(treeLock), receiver_(receiver) {
    TraceLog::info("OSCThread::OSCThread()");
    setPriorityPercent(50);
}

OSCThread::~OSCThread() {
    TraceLog::info("OSCThread::~OSCThread()");
    if (noBufferCount_ != 0)
        TraceLog::errorf("OSCThread there were %lld apb call errors", static_cast<long long>(noBufferCount_));
}

bool OSCThread::openSocket(UdpSocket& socket) {
    if (!socket.open()) {
        TraceLog::errorf("OSCServer socket creation failed: -1 with error %d", socket.lastError());
        return false;
    }
    if (!socket.bind(control_->port, control_->allInterfaces)) {
        TraceLog::errorf("unable to bind OSCServer port: %d with error %d", static_cast<int>(control_->port),
                         socket.lastError());
        return false;
    }
    TraceLog::infof("OSCThread started on port %d", static_cast<int>(control_->port));
    // readPass depends on this: it reads until receive fails, and a blocking read on an empty
    // socket would hold the tree lock until the next datagram.
    socket.setNonBlocking();
    // Published only once bound. die aims its wake datagram here and falls back to the configured
    // port while this is still 0.
    control_->boundPort.store(socket.localPort());
    return true;
}

void* OSCThread::Entry() {
    TraceLog::info("OSCThread::entry()");
    UdpSocket socket;
    if (!openSocket(socket)) {
        // Set before ended, so whoever sees ended can already tell a failed start from a normal
        // end.
        control_->startFailed.store(true);
        TraceLog::info("OSCThread died");
        control_->ended.store(true);
        return nullptr;
    }
    while (!control_->stopRequested.load()) {
        bool readable = false;
        if (!socket.waitReadable(kWaitSliceMs, readable)) {
            // A signal handled on this thread ends the wait early (poll is
            // never restarted); the socket is still good.
            if (socket.lastError() == EINTR)
                continue;
            if (control_->stopRequested.load()) {
                TraceLog::info("OSCThread::Entry() select detached due to exit flag");
            } else if (!waitFailureLogged_) {
                TraceLog::error("OSCThread select failed");
                waitFailureLogged_ = true;
            }
            break;
        }
        if (!readable)
            continue;
        // die sets the flag before it sends, so the wake datagram normally ends the loop here,
        // unread.
        if (control_->stopRequested.load())
            break;
        readPass(socket);
    }
    socket.close();
    TraceLog::info("OSCServer exited");
    control_->ended.store(true);
    return nullptr;
}

// Reads every waiting datagram before waiting again, unless asked to end:
// a sender that keeps the socket full must not keep the stopping thread
// waiting for ever.
void OSCThread::readPass(UdpSocket& socket) {
    for (;;) {
        // Taken anew for each datagram, so other users of the tree get a chance at the lock during
        // a long burst.
        MutexLocker lock(treeLock_);
        if (control_->stopRequested.load())
            return;
        OSCPacketBuffer* buffer = receiver_.takeBuffer();
        if (!buffer) {
            if (!noBufferLogged_) {
                TraceLog::error("OSCThread Out of memory for packet buffers---had to drop a packet!");
                noBufferLogged_ = true;
            } else {
                // The first shortage is logged and later ones only counted, so a flood does not
                // fill the log; the destructor reports the count.
                ++noBufferCount_;
            }
            std::uint8_t sink[4];
            UdpAddress from;
            // Takes the waiting datagram off the socket even without a buffer; left there, it
            // would make the next wait return at once. Four bytes are enough, since UDP discards
            // the rest of a datagram that does not fit.
            socket.receive(sink, sizeof sink, from);
            return;
        }
        const long n = socket.receive(buffer->data.data(), buffer->data.size(), buffer->sender);
        // A negative result also means the socket is empty, the usual end of a pass. The unused
        // buffer goes back before leaving.
        if (n < 0) {
            receiver_.giveBack(buffer);
            return;
        }
        buffer->length = static_cast<std::size_t>(n);
        receiver_.process(buffer);
    }
}

void OSCThread::die(OSCThreadControl& control) {
    TraceLog::info("OSCThread::die() in");
    // Must come before the datagram: the thread tests the flag after waking and would otherwise
    // treat the wake as ordinary traffic.
    control.stopRequested.store(true);
    UdpSocket waker;
    if (!waker.open()) {
        TraceLog::error("OSCThread::die: unable to make socket");
    } else if (!waker.bind(0, false)) {
        TraceLog::error("OSCThread::die: could not bind");
    } else {
        const std::uint16_t bound = control.boundPort.load();
        const std::uint8_t zeros[4] = {};
        UdpAddress to{UdpAddress::kLoopback, bound ? bound : control.port, true};
        if (!waker.sendTo(zeros, sizeof zeros, to))
            TraceLog::error("OSCThread::die sendto failed");
    }
    TraceLog::info("OSCThread::die() out");
}

} // namespace kestro
