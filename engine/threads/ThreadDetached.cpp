#include "engine/threads/ThreadDetached.h"

#include "platform/log/TraceLog.h"

#include <limits>
#include <sched.h>

namespace kestro {

std::int32_t ThreadDetached::priorityInRange(std::int32_t min, std::int32_t max, std::int32_t percent) {
    // Wide arithmetic so an odd percentage cannot overflow; C++ division
    // truncates toward zero like the 32-bit original.
    const std::int64_t value = static_cast<std::int64_t>(min) +
                               (static_cast<std::int64_t>(max) - min) * percent / 100;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

bool ThreadDetached::start() {
    if (started_)
        return true;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        TraceLog::error("pthread_attr_init failed");
        return false;
    }

    int policy = 0;
    if (pthread_attr_getschedpolicy(&attr, &policy) != 0) {
        TraceLog::error("pthread_attr_getschedpolicy failed");
        pthread_attr_destroy(&attr);
        return false;
    }

    const int max = sched_get_priority_max(policy);
    const int min = sched_get_priority_min(policy);
    if (max != min && max != -1 && min != -1) {
        sched_param param{};
        if (pthread_attr_getschedparam(&attr, &param) != 0)
            TraceLog::error("pthread_attr_getschedparam failed");
        param.sched_priority = priorityInRange(min, max, priorityPercent_);
        if (pthread_attr_setschedparam(&attr, &param) != 0)
            TraceLog::error("pthread_attr_setschedparam failed");
    }

    // The number above stays; only the policy changes.
    if (roundRobin_)
        pthread_attr_setschedpolicy(&attr, SCHED_RR);

    if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
        TraceLog::error("pthread_attr_setdetachstate failed");
        pthread_attr_destroy(&attr);
        return false;
    }

    // The new thread may finish and delete this object before pthread_create
    // returns, so nothing of the object is touched after a successful create;
    // the thread stores its own handle.
    started_ = true;
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &ThreadDetached::threadMain, this);
    pthread_attr_destroy(&attr);
    if (rc == 0)
        return true;
    started_ = false;
    TraceLog::error("pthread_create failed");
    return false;
}

void* ThreadDetached::threadMain(void* object) {
    auto* self = static_cast<ThreadDetached*>(object);
    self->handle_ = pthread_self();
    void* result = self->Entry();
    self->OnExit();
    delete self;
    return result;
}

} // namespace kestro
