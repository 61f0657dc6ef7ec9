#include "engine/names/NameChangeBroadcaster.h"

#include "engine/names/NameChangeListener.h"

#include <algorithm>

namespace kestro {

namespace {
NameChangeBroadcaster* theBroadcaster = nullptr;
}

NameChangeBroadcaster& NameChangeBroadcaster::instance() {
    if (!theBroadcaster)
        theBroadcaster = new NameChangeBroadcaster();
    return *theBroadcaster;
}

void NameChangeBroadcaster::release() {
    delete theBroadcaster;
    theBroadcaster = nullptr;
}

void NameChangeBroadcaster::addListener(NameChangeListener* listener) {
    if (listener)
        listeners_.push_back(listener);
}

void NameChangeBroadcaster::removeListener(NameChangeListener* listener) {
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end())
        listeners_.erase(it);
}

void NameChangeBroadcaster::broadcast(NamedObject* object, const std::string& oldName,
                                      const std::string& newName) {
    // Indexed so that a listener that breaks the rule and removes itself
    // cannot send the loop past the end of the list.
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        listeners_[i]->nameChanged(object, oldName, newName);
}

} // namespace kestro
