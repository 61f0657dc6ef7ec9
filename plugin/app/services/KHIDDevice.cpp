/*
 * Forwards each value that arrives for a known element cookie to the registered listeners in the
 * order they were added.
 */
#include "plugin/app/services/KHIDDevice.h"

#include <algorithm>

namespace kestro {

void KHIDDevice::addListener(KHIDElementUpdateListener* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void KHIDDevice::removeListener(KHIDElementUpdateListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Runs synchronously on the caller's stack, and the list size is read again on each pass, so a
// listener added meanwhile is told too.
void KHIDDevice::deliver(std::uint64_t cookie, std::int64_t value) {
    const auto it = elements_.find(cookie);
    if (it == elements_.end())
        return;
    // By position: a listener may leave the list while it is told.
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        listeners_[i]->elementUpdated(it->second, 0, value);
}

} // namespace kestro
