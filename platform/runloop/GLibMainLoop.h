#pragma once

namespace kestro {

// The process's main loop, GLib's default main context, as a host's main
// thread runs it. Only the thread that runs the loop calls iterate and
// pumpPending; wakeUp may be called from any thread.
class GLibMainLoop {
public:
    // One pass of the loop: dispatches what is ready, when mayBlock first
    // waiting for something to become ready (a source or a wakeUp). True when
    // something was dispatched.
    static bool iterate(bool mayBlock);
    // Dispatches what is ready now without waiting; answers how many passes
    // dispatched something.
    static unsigned pumpPending();
    // Ends the wait of a blocking iterate, or makes the next one return.
    static void wakeUp();
};

} // namespace kestro
