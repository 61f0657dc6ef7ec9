/*
 * Adds a condition variable to the inherited mutex and turns its error codes into logged false
 * results. A caller locks, waits and unlocks; a wait releases the mutex while it sleeps and holds
 * it again on return, after a time-out too. waitMs and waitNs both go through timedWait, which
 * turns the relative span into an absolute deadline.
 */
#include "engine/threads/Condition.h"

#include "platform/log/TraceLog.h"

#include <cerrno>
#include <ctime>

namespace kestro {

Condition::Condition(const std::string& name) : MutexOLD(name, false) {
    // A monotonic clock keeps relative waits immune to wall-clock jumps.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the clock that timedWait reads, or its deadlines would be measured against another
    // time base.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const int rc = pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
    condCreated_ = rc == 0;
    if (!condCreated_)
        TraceLog::errorf("pthread_cond_init failed with %d for %s", rc, this->name().c_str());
}

Condition::~Condition() {
    if (condCreated_)
        pthread_cond_destroy(&cond_);
}

bool Condition::wait() {
    const int rc = pthread_cond_wait(&cond_, &mutex_);
    // POSIX allows spurious wake-ups, so true does not prove that signal() ran; callers retest
    // their own state.
    if (rc == 0)
        return true;
    TraceLog::errorf("pthread_cond_wait failed with %d for %s", rc, name().c_str());
    return false;
}

bool Condition::timedWait(long long seconds, long long nanos) {
    int rc;
    if (nanos < 0 || nanos >= 1000000000LL) {
        rc = EINVAL; // what the platform's relative wait answers for such a request
    } else {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(seconds);
        deadline.tv_nsec += static_cast<long>(nanos);
        // Both parts are below one second, so one carry is enough: 700000000 + 500000000 ns
        // becomes one more second and 200000000 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    }
    if (rc == 0)
        return true;
    if (rc != ETIMEDOUT)
        TraceLog::errorf("pthread_cond_timedwait failed with %d for %s", rc, name().c_str());
    return false;
}

bool Condition::waitMs(std::uint32_t ms) {
    return timedWait(ms / 1000, static_cast<long long>(ms % 1000) * 1000000LL);
}

bool Condition::waitNs(std::uint32_t ns) { return timedWait(0, ns); }

void Condition::signal() {
    const int rc = pthread_cond_signal(&cond_);
    if (rc != 0)
        TraceLog::errorf("pthread_cond_signal failed with %d for %s", rc, name().c_str());
}

void Condition::broadcast() {
    const int rc = pthread_cond_broadcast(&cond_);
    if (rc != 0)
        TraceLog::errorf("pthread_cond_broadcast failed with %d for %s", rc, name().c_str());
}

} // namespace kestro
