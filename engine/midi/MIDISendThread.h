#pragma once

#include <cstddef>

namespace kestro {

class MIDIDriver;

// The one thread that hands the output drivers' queued messages to the MIDI
// backend. Render threads only wake it (never waiting); drivers join and
// leave on the GUI thread, and a driver that has left is never touched
// again. The thread starts with the first driver and stops on stop().
class MIDISendThread {
public:
    static void add(MIDIDriver* driver);
    // Once this returns the thread holds no pointer to the driver.
    static void remove(MIDIDriver* driver);
    // Any thread, the render thread included.
    static void wake();
    // Delivers everything queued on the caller's thread.
    static std::size_t flush();
    // Joins the thread (close, shutdown); add starts it again.
    static void stop();
};

} // namespace kestro
