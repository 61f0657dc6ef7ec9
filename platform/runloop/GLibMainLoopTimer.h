#pragma once

#include <functional>

typedef struct _GSource GSource;

namespace kestro {

// A repeating timer on the process's main loop, which on Linux is GLib's
// default main context (the one the GUI toolkits run too). The callback runs
// on whichever thread iterates that context, normally the host's main
// thread; a process that never iterates it never sees the callback.
//
// Create and destroy it on the thread that iterates the context: the
// callback then never runs after the destructor. Not to be destroyed from
// inside its own callback.
class GLibMainLoopTimer {
public:
    // intervalSeconds is rounded to whole milliseconds, at least one.
    GLibMainLoopTimer(double intervalSeconds, std::function<void()> callback);
    ~GLibMainLoopTimer();

    GLibMainLoopTimer(const GLibMainLoopTimer&) = delete;
    GLibMainLoopTimer& operator=(const GLibMainLoopTimer&) = delete;

    unsigned intervalMilliseconds() const { return intervalMs_; }

private:
    static int fire(void* self);

    std::function<void()> callback_;
    unsigned intervalMs_;
    GSource* source_ = nullptr;
};

} // namespace kestro
