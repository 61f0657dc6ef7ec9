#pragma once

#include <vector>

namespace kestro {

class Vorbel;
class VorbelGroup;

// What the engine instance needs of a group of its layout: the top group it
// starts, stops and resets, and groups named by instance events. VorbelGroup
// implements it; the engine finds it on a module with dynamic_cast.
//
// GUI thread only.
class LayoutGroup {
public:
    virtual ~LayoutGroup() = default;

    // The group itself, as a module and as a group.
    virtual Vorbel* groupModule() = 0;
    virtual VorbelGroup* asVorbelGroup() = 0;
    // Appends the children in the group's order (ascending UID).
    virtual void getChildModules(std::vector<Vorbel*>& out) = 0;
    // The inner ends of the group's ports; null while the group has no port
    // on that side.
    virtual Vorbel* inputConnectorModule() = 0;
    virtual Vorbel* outputConnectorModule() = 0;
    // The group's "Read Only" parameter: the patchbay may not enter it.
    virtual bool isReadOnly() = 0;
};

} // namespace kestro
