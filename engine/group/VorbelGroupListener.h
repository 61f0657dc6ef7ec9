#pragma once

namespace kestro {

class Vorbel;
class VorbelGroup;

// What a group tells its listeners.
struct VorbelGroupEvent {
    enum Kind : int {
        ModuleAdded = 0,    // module: the new child
        ModuleRemoved = 1,  // module: the removed child
        PortsChanging = 2,  // module: the group, before its ports are rebuilt
        PortsChanged = 3,   // module: the group, after the rebuild
    };

    int kind = ModuleAdded;
    Vorbel* module = nullptr;
    VorbelGroup* group = nullptr;
};

// Hears of a group's children and port rebuilds. Called synchronously on
// the thread that changes the group (the GUI thread), listeners in the
// order they were added. The group does not own its listeners; a listener
// that goes away first removes itself (VorbelGroup::removeGroupListener).
class VorbelGroupListener {
public:
    virtual ~VorbelGroupListener() = default;
    virtual void groupChanged(const VorbelGroupEvent& event) = 0;
};

} // namespace kestro
