#pragma once

#include "engine/threads/MutexOLD.h"

namespace kestro {

// A module's lock held over a run of one-sample calls when it was free at
// the run's start: the render thread tries it once per run, never waits.
class SampleRunLock {
public:
    explicit SampleRunLock(MutexOLD& mutex) : mutex_(mutex) {}

    // Render thread: at the run's start (enable false: never taken).
    bool begin(bool enable = true) { return held_ = enable && mutex_.tryLock(); }
    // Render thread: at the run's end.
    void end() {
        if (held_)
            mutex_.unlock();
        held_ = false;
    }
    bool held() const { return held_; }

private:
    MutexOLD& mutex_;
    bool held_ = false;
};

} // namespace kestro
