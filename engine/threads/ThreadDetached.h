#pragma once

#include <cstdint>
#include <pthread.h>

namespace kestro {

// The base of every background thread: a detached POSIX thread whose
// priority is a percentage of the default scheduling policy's range.
//
// An object must live on the heap. Its owner configures it (priority
// percent, round robin) and calls start() once; from then on the object
// belongs to its thread, which runs Entry, then OnExit, and deletes it.
// The owner asks it to finish through the subclass's own flag and
// condition and never deletes a started object. After a failed start no
// thread runs and the object stays with its owner.
class ThreadDetached {
public:
    ThreadDetached() = default;
    virtual ~ThreadDetached() = default;

    ThreadDetached(const ThreadDetached&) = delete;
    ThreadDetached& operator=(const ThreadDetached&) = delete;

    // Runs on the thread after Entry returned; empty unless overridden.
    virtual void OnExit() {}
    // The thread body; its result is the thread's exit value.
    virtual void* Entry() = 0;

    // Owner's thread, before start().
    void setPriorityPercent(std::int32_t percent) { priorityPercent_ = percent; }
    std::int32_t priorityPercent() const { return priorityPercent_; }
    void setRoundRobin(bool roundRobin) { roundRobin_ = roundRobin; }
    bool roundRobin() const { return roundRobin_; }

    // Owner's thread. Creates the thread; does nothing when it was started
    // already. True when a thread runs (or ran) for this object. Failures
    // are logged; after one the object is still the owner's.
    bool start();

    // min + ((max - min) * percent) / 100, truncated like 32-bit integer
    // division; the priority a thread gets within a policy's range.
    static std::int32_t priorityInRange(std::int32_t min, std::int32_t max, std::int32_t percent);

protected:
    // Valid on the thread itself once Entry runs.
    pthread_t handle() const { return handle_; }

private:
    static void* threadMain(void* object);

    std::int32_t priorityPercent_ = 0;
    bool roundRobin_ = false;
    bool started_ = false;
    pthread_t handle_{};
};

} // namespace kestro
