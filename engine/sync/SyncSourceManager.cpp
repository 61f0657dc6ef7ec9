/*
 * Keeps the list of sync sources and drives their publishing. A publish round holds the same mutex
 * as adding and removing, so the sequence stays put while it is walked. Changes are announced
 * before that mutex is released, so listeners hear of them in the order they happened.
 */
#include "engine/sync/SyncSourceManager.h"

#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceListener.h"
#include "engine/threads/MutexLocker.h"

#include <algorithm>

namespace kestro {

SyncSourceManager::SyncSourceManager() : mutex_("SSMSrcs") {
    // A layout rarely has more sources; registration then never reallocates.
    sources_.reserve(16);
}

SyncSourceManager::~SyncSourceManager() = default;

void SyncSourceManager::addSource(SyncSource* source) {
    if (!source)
        return;
    MutexLocker lock(mutex_);
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end())
        return;
    sources_.push_back(source);
    for (SyncSourceListener* listener : listeners_)
        listener->syncSourceAdded(source);
}

void SyncSourceManager::removeSource(SyncSource* source) {
    MutexLocker lock(mutex_);
    const auto it = std::find(sources_.begin(), sources_.end(), source);
    // An unknown source, null included, since null is never stored, ends here and no listener
    // hears of it.
    if (it == sources_.end())
        return;
    sources_.erase(it);
    for (SyncSourceListener* listener : listeners_)
        listener->syncSourceRemoved(source);
}

void SyncSourceManager::getSources(std::vector<SyncSource*>& out) {
    MutexLocker lock(mutex_);
    out.insert(out.end(), sources_.begin(), sources_.end());
}

void SyncSourceManager::addListener(SyncSourceListener* listener) {
    if (listener)
        listeners_.push_back(listener);
}

bool SyncSourceManager::removeListener(SyncSourceListener* listener) {
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    // A listener added twice is told twice until it has been removed twice.
    if (!listener || it == listeners_.end())
        return false;
    listeners_.erase(it);
    return true;
}

void SyncSourceManager::publish() {
    // As with the clock lists, the sources are called even when the lock
    // failed.
    MutexLocker lock(mutex_);
    for (SyncSource* source : sources_)
        source->publish();
}

bool SyncSourceManager::tryPublish() {
    // A failed try must return before the unlock at the end, which gives back only a lock taken
    // here.
    if (!mutex_.tryLock())
        return false;
    for (SyncSource* source : sources_)
        source->publish();
    mutex_.unlock();
    return true;
}

} // namespace kestro
