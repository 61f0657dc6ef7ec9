#pragma once

#include "engine/threads/MutexOLD.h"

namespace kestro {

// Scoped lock: locks on construction, unlocks on destruction only when the
// lock succeeded. The guarded code runs either way; callers that care test
// locked() and log "<Class>::<method> MutexLocker FAILED!".
class MutexLocker {
public:
    explicit MutexLocker(MutexOLD& mutex) : mutex_(mutex), locked_(mutex.lock()) {}
    ~MutexLocker() {
        if (locked_)
            mutex_.unlock();
    }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

    bool locked() const { return locked_; }

private:
    MutexOLD& mutex_;
    bool locked_;
};

} // namespace kestro
