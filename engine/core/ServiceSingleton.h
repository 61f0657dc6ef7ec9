#pragma once

#include <mutex>

namespace kestro {

// The pattern of the process-wide services: created on first use, released
// at shutdown (delete, then forget), so that a later start-up in the same
// process creates a fresh one. T befriends ServiceSingleton<T> and keeps its
// constructor and destructor private.
//
// instance(), get() and exists() from any thread; release() on the GUI
// thread while nobody else uses the service.
template <typename T>
class ServiceSingleton {
public:
    static T& instance() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!instance_)
            instance_ = new T();
        return *instance_;
    }
    // Null when none exists; never creates one.
    static T* get() {
        std::lock_guard<std::mutex> lock(mutex_);
        return instance_;
    }
    static bool exists() { return get() != nullptr; }
    // Deletes the service when there is one.
    static void release() {
        T* doomed = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            doomed = instance_;
            instance_ = nullptr;
        }
        delete doomed;
    }

protected:
    // For a service whose object ends on its own (the streamer): forget it
    // without deleting it.
    static void forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        instance_ = nullptr;
    }

private:
    static inline std::mutex mutex_;
    static inline T* instance_ = nullptr;
};

} // namespace kestro
