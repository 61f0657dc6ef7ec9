#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/threads/MutexOLD.h"

#include <cstdint>
#include <vector>

namespace kestro {

// The block clock of an engine instance or DSP context: two ordered lists of
// listeners ticked before and after each block. Lists keep insertion order
// and allow duplicates; listeners are not owned.
class Clock {
public:
    Clock();
    virtual ~Clock();

    // Any non-render thread; blocks while a tick of the same list runs, so a
    // listener is never called after its removal returned.
    void addPreListener(ClockListener* listener);
    void addPostListener(ClockListener* listener);
    bool removePreListener(ClockListener* listener);
    bool removePostListener(ClockListener* listener);

    // Render thread. A listener must not change the list that ticks it.
    void tickPre(std::uint64_t sampleTime);
    void tickPost(std::uint64_t sampleTime);
    // Render thread, never waits: while another thread changes the list
    // nobody is called for this block and the answer is false.
    bool tryTickPre(std::uint64_t sampleTime);
    bool tryTickPost(std::uint64_t sampleTime);

    std::size_t preListenerCount();
    std::size_t postListenerCount();

private:
    static void add(MutexOLD& mutex, std::vector<ClockListener*>& list, ClockListener* listener);
    static bool remove(MutexOLD& mutex, std::vector<ClockListener*>& list, ClockListener* listener);
    static void tick(MutexOLD& mutex, std::vector<ClockListener*>& list, std::uint64_t sampleTime, bool pre);
    static bool tryTick(MutexOLD& mutex, std::vector<ClockListener*>& list, std::uint64_t sampleTime, bool pre);

    std::vector<ClockListener*> post_;
    std::vector<ClockListener*> pre_;
    MutexOLD preMutex_;
    MutexOLD postMutex_;
};

} // namespace kestro
