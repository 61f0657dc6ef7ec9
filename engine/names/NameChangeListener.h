#pragma once

#include <string>

namespace kestro {

class NamedObject;

// Told about every rename of a NamedObject (windows retitle themselves, the
// OSC server renames address containers). Register with
// NameChangeBroadcaster::addListener in the constructor and remove in the
// destructor. Called on the GUI thread; must not add or remove listeners
// from inside nameChanged.
class NameChangeListener {
public:
    virtual ~NameChangeListener() = default;
    virtual void nameChanged(NamedObject* object, const std::string& oldName,
                             const std::string& newName) = 0;
};

} // namespace kestro
