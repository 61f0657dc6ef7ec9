#pragma once

#include "engine/factory/VorbelInfo.h"

#include <string>
#include <vector>

namespace kestro {

// Observer of the root Factory's registry (the palette, the patchbay, the
// group catalogue window). Told synchronously on the GUI thread, inside the
// operation that changed the registry. A listener removes itself in its
// destructor and must not call a Factory that was deleted before it.
class FactoryListener {
public:
    virtual ~FactoryListener() = default;

    // The entries were registered, or registered again with new values. The
    // list is valid during the call only.
    virtual void entriesAdded(std::vector<VorbelInfo>& list) = 0;
    // The entries were unregistered; also sent for entries that were not
    // registered.
    virtual void entriesRemoved(std::vector<VorbelInfo>& list) = 0;
    // A module was created through the Factory; typeId is the module's own
    // type identifier ("com.kestro.UnknownVorbel" for a placeholder).
    virtual void instanceCreated(std::string& typeId) = 0;
};

} // namespace kestro
