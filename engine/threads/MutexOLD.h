#pragma once

#include <pthread.h>
#include <string>

namespace kestro {

// A named POSIX mutex, optionally recursive. The name only appears in log
// lines. Failures are logged as error lines and reported by the result;
// nothing throws. Only the parameter pool's "PPMutex" is recursive.
class MutexOLD {
public:
    explicit MutexOLD(const std::string& name, bool recursive = false);
    virtual ~MutexOLD();

    MutexOLD(const MutexOLD&) = delete;
    MutexOLD& operator=(const MutexOLD&) = delete;

    virtual bool isOk() const;
    // Blocking; never call from the render thread (use tryLock there).
    virtual bool lock();
    // Non-blocking; a mutex held elsewhere gives false without a log line.
    virtual bool tryLock();
    virtual bool unlock();

    const std::string& name() const { return name_; }

protected:
    pthread_mutex_t mutex_;

private:
    std::string name_;
    bool created_ = false;
};

} // namespace kestro
