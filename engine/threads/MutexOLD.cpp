/*
 * Wraps a pthread mutex so that its error codes become bool results and log lines. The constructor
 * records whether the mutex was created, and the destructor destroys it only in that case. A busy
 * tryLock is the one false result that leaves no log line.
 */
#include "engine/threads/MutexOLD.h"

#include "platform/log/TraceLog.h"

#include <cerrno>

namespace kestro {

namespace {
void logFailure(const char* text, int error, const std::string& name) {
    TraceLog::errorf("%s%d for %s", text, error, name.c_str());
}
} // namespace

MutexOLD::MutexOLD(const std::string& name, bool recursive) : name_(name) {
    int rc;
    if (recursive) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        rc = pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    } else {
        // Default attributes: a thread that holds this mutex must not lock it again, since POSIX
        // leaves the outcome undefined.
        rc = pthread_mutex_init(&mutex_, nullptr);
    }
    created_ = rc == 0;
    if (!created_)
        logFailure("pthread_mutex_init failed with ", rc, name_);
}

MutexOLD::~MutexOLD() {
    if (created_)
        pthread_mutex_destroy(&mutex_);
}

bool MutexOLD::isOk() const { return created_; }

bool MutexOLD::lock() {
    const int rc = pthread_mutex_lock(&mutex_);
    if (rc == 0)
        return true;
    if (rc == EINVAL)
        TraceLog::error("pthread_mutex_lock failed with EINVAL");
    else
        logFailure("pthread_mutex_lock failed with ", rc, name_);
    return false;
}

bool MutexOLD::tryLock() {
    const int rc = pthread_mutex_trylock(&mutex_);
    if (rc == 0)
        return true;
    // An expected answer, kept out of the log because lockRetrying asks every 10 ms while the
    // mutex is held elsewhere.
    if (rc == EBUSY)
        return false;
    if (rc == EINVAL)
        TraceLog::error("pthread_mutex_trylock failed with EINVAL");
    else
        logFailure("pthread_mutex_trylock failed with ", rc, name_);
    return false;
}

// The thread that locked must also unlock; a recursive mutex is freed only after as many unlocks
// as locks.
bool MutexOLD::unlock() {
    const int rc = pthread_mutex_unlock(&mutex_);
    if (rc == 0)
        return true;
    if (rc == EINVAL)
        TraceLog::error("pthread_mutex_unlock failed with EINVAL");
    else
        logFailure("pthread_mutex_unlock failed with ", rc, name_);
    return false;
}

} // namespace kestro
