#pragma once

#include "engine/threads/MutexOLD.h"

#include <cstdint>

namespace kestro {

// A non-recursive MutexOLD that also owns a condition variable. Waiters lock
// the condition, wait, and unlock afterwards; waits are relative.
class Condition : public MutexOLD {
public:
    explicit Condition(const std::string& name);
    ~Condition() override;

    // The caller holds the condition's own mutex.
    virtual bool wait();
    // True when signalled; false on time-out (no log line) or failure.
    virtual bool waitMs(std::uint32_t ms);
    // ns must be below one second; larger values fail at once with a log line.
    virtual bool waitNs(std::uint32_t ns);
    virtual void signal();
    virtual void broadcast();

private:
    bool timedWait(long long seconds, long long nanos);

    pthread_cond_t cond_;
    bool condCreated_ = false;
};

} // namespace kestro
