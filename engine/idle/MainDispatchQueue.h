#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/threads/MutexOLD.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace kestro {

// One request for the GUI thread, copied whole into the queue.
struct MainDispatchRequest {
    static constexpr std::int32_t kLoadMediaFile = 0;
    static constexpr std::int32_t kUnloadMediaFile = 1;
    // A module wrote the file: the pool's copy of it, if any, is read again.
    static constexpr std::int32_t kReloadWrittenFile = 2;
    static constexpr std::size_t kPathSize = 2048;

    std::int32_t kind = kLoadMediaFile;
    char path[kPathSize] = {}; // zero-terminated
};

// The process-wide queue through which other threads (OSC receive above
// all) hand slow work to the GUI thread. Requests are carried out in
// posting order on the GUI idle tick; the start-up registers the queue with
// the HostGUITimer's GUI group.
class MainDispatchQueue : public GuiIdleListener {
public:
    // Any thread; created on first use.
    static MainDispatchQueue& instance();
    static bool exists();
    // Shutdown and tests: deletes the queue; requests still in it are
    // dropped without running.
    static void release();

    MainDispatchQueue(const MainDispatchQueue&) = delete;
    MainDispatchQueue& operator=(const MainDispatchQueue&) = delete;

    // Requests waiting for a tick at most: a sender flooding the OSC
    // server must not grow the queue without end. Later ones are dropped
    // and counted in one error line on the next tick.
    static constexpr std::size_t kMaxWaiting = 4096;

    // Any thread except the render thread (it allocates). Takes "MDQAddQ"
    // only for the append; never waits for the work itself.
    void post(const MainDispatchRequest& request);

    // GUI thread: carries out every request posted so far. Requests posted
    // meanwhile wait for the next tick; a nested call returns at once.
    void OnIdle(double elapsedMs) override;

private:
    MainDispatchQueue();
    ~MainDispatchQueue() override;

    void run(const MainDispatchRequest& request);

    MutexOLD addMutex_;
    std::deque<MainDispatchRequest> incoming_; // under addMutex_
    std::size_t dropped_ = 0;                  // under addMutex_
    std::deque<MainDispatchRequest> working_;  // GUI thread only
    bool busy_ = false;                        // GUI thread only
};

} // namespace kestro
