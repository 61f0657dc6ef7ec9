#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/threads/MutexOLD.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kestro {

// An ordered list of non-GUI idle listeners guarded by the mutex "NGIG".
// Listeners are not owned; one may be registered more than once.
//
// add and remove may be called from any non-render thread; they wait while
// a dispatch runs, so a listener is never called after its remove returned.
// dispatch runs on the host's main thread only. A listener must not add or
// remove listeners of the group that calls it (the mutex is not recursive).
class NonGuiIdleGroup {
public:
    NonGuiIdleGroup();
    // Guards the list with the given mutex instead of a new "NGIG" (tests
    // pass one that fails); null gives the usual one.
    explicit NonGuiIdleGroup(std::unique_ptr<MutexOLD> mutex);
    ~NonGuiIdleGroup();

    NonGuiIdleGroup(const NonGuiIdleGroup&) = delete;
    NonGuiIdleGroup& operator=(const NonGuiIdleGroup&) = delete;

    // Appends; null is ignored. A failed lock is logged by the mutex and the
    // list is changed anyway.
    void add(NonGuiIdleListener* listener);
    // Removes the first entry, keeping the order; false for null or a
    // listener that is not registered.
    bool remove(NonGuiIdleListener* listener);

    // Main thread. Calls every listener once, in order, holding the lock. A
    // nested call from a listener (or a nested event loop) returns at once;
    // when the lock fails nobody is called and the next dispatch runs again.
    void dispatch();

    // Takes the lock.
    std::size_t listenerCount();

private:
    std::unique_ptr<MutexOLD> mutex_;
    std::vector<NonGuiIdleListener*> listeners_;
    bool busy_ = false;
};

} // namespace kestro
