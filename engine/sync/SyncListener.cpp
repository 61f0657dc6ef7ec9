/*
 * Moves a listener from one source to another: the old source removes it first, and only then is
 * source_ cleared and replaced.
 */
#include "engine/sync/SyncListener.h"

#include "engine/sync/SyncSource.h"

namespace kestro {

SyncListener::~SyncListener() { leaveSource(false); }

void SyncListener::leaveSource(bool relayToChained) {
    SyncSource* old = source_.load(std::memory_order_acquire);
    // With no source followed there is nothing to undo.
    if (!old)
        return;
    old->removeListener(this, relayToChained);
    source_.store(nullptr, std::memory_order_release);
}

void SyncListener::setSyncSource(SyncSource* source) {
    leaveSource(true);
    source_.store(source, std::memory_order_release);
}

SyncSource* SyncListener::getSyncSource() const { return source_.load(std::memory_order_acquire); }

} // namespace kestro
