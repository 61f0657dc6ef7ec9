/*
 * Wakes one sender thread through a semaphore and has it call deliverQueued on each registered
 * driver. A single State, built on first use, is shared by the static methods. Its mutex covers
 * the driver list, the scratch buffer and the thread handle, so the sender's drain and a flush on
 * another thread take turns.
 */
#include "engine/midi/MIDISendThread.h"

#include "engine/midi/MIDIDriver.h"
#include "engine/midi/MIDISendQueue.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro {

namespace {
namespace send_thread {

// sem_post never blocks, so a render thread may wake the sender; the flag
// keeps the count from growing with every message of a block.
struct State {
    State() { ::sem_init(&semaphore, 0, 0); }
    ~State() {
        stopThread();
        ::sem_destroy(&semaphore);
    }

    void stopThread() {
        // The handle leaves the state under the lock but is joined outside it, because the
        // sender's drain takes the same mutex and joining while holding it would deadlock.
        std::thread joined;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!thread.joinable())
                return;
            quitting = true;
            joined = std::move(thread);
        }
        ::sem_post(&semaphore);
        joined.join();
        quitting = false;
    }

    std::size_t drainAll() {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t n = 0;
        for (MIDIDriver* driver : drivers)
            n += driver->deliverQueued(scratch.get());
        return n;
    }

    void run() {
        for (;;) {
            // sem_wait also returns nonzero when a signal handler interrupts it, so the wait is
            // repeated.
            while (::sem_wait(&semaphore) != 0) {
            }
            if (quitting.load())
                return;
            // Cleared before draining: a message queued behind the pass then posts again, whereas
            // clearing afterwards could swallow its wake-up.
            signalled.store(false, std::memory_order_release);
            drainAll();
        }
    }

    std::mutex mutex;  // the driver list, the scratch buffer and the thread
    std::vector<MIDIDriver*> drivers;
    std::unique_ptr<std::uint8_t[]> scratch{new std::uint8_t[MIDISendQueue::kMaxMessage]};
    std::thread thread;
    std::atomic<bool> quitting{false};
    std::atomic<bool> signalled{false};
    sem_t semaphore{};
};

State& state() {
    static State theState;
    return theState;
}

} // namespace send_thread
} // namespace

void MIDISendThread::add(MIDIDriver* driver) {
    send_thread::State& s = send_thread::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (std::find(s.drivers.begin(), s.drivers.end(), driver) == s.drivers.end())
        s.drivers.push_back(driver);
    if (!s.thread.joinable())
        s.thread = std::thread([&s] { s.run(); });
}

void MIDISendThread::remove(MIDIDriver* driver) {
    send_thread::State& s = send_thread::state();
    // A drain holds this mutex throughout, so removal waits for one in progress to finish.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.drivers.erase(std::remove(s.drivers.begin(), s.drivers.end(), driver), s.drivers.end());
}

void MIDISendThread::wake() {
    send_thread::State& s = send_thread::state();
    if (!s.signalled.exchange(true, std::memory_order_acq_rel))
        ::sem_post(&s.semaphore);
}

std::size_t MIDISendThread::flush() { return send_thread::state().drainAll(); }

void MIDISendThread::stop() { send_thread::state().stopThread(); }

} // namespace kestro
