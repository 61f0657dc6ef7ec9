/*
 * Keeps a listener list and calls it in order; add, remove, dispatch and listenerCount all take
 * the same mutex. dispatch holds it for the whole round, so a slow listener delays threads that
 * add or remove.
 */
#include "engine/idle/NonGuiIdleGroup.h"

#include "engine/threads/MutexLocker.h"

#include <algorithm>

namespace kestro {

NonGuiIdleGroup::NonGuiIdleGroup() : NonGuiIdleGroup(nullptr) {}

NonGuiIdleGroup::NonGuiIdleGroup(std::unique_ptr<MutexOLD> mutex)
    : mutex_(mutex ? std::move(mutex) : std::make_unique<MutexOLD>("NGIG")) {}

NonGuiIdleGroup::~NonGuiIdleGroup() = default;

void NonGuiIdleGroup::add(NonGuiIdleListener* listener) {
    if (!listener)
        return;
    MutexLocker lock(*mutex_);
    listeners_.push_back(listener);
}

bool NonGuiIdleGroup::remove(NonGuiIdleListener* listener) {
    if (!listener)
        return false;
    MutexLocker lock(*mutex_);
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end())
        return false;
    listeners_.erase(it);
    return true;
}

void NonGuiIdleGroup::dispatch() {
    // Tested before locking: a nested call comes from the thread that already holds the mutex and
    // would block on itself.
    if (busy_)
        return;
    busy_ = true;
    MutexLocker lock(*mutex_);
    if (lock.locked()) {
        for (NonGuiIdleListener* listener : listeners_)
            listener->onNonGuiIdle();
    }
    // Cleared on the failed path too, or one failed lock would stop the
    // group for good.
    busy_ = false;
}

std::size_t NonGuiIdleGroup::listenerCount() {
    MutexLocker lock(*mutex_);
    return listeners_.size();
}

} // namespace kestro
