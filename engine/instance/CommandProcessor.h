#pragma once

#include <string>

namespace kestro {

class Vorbel;
class VorbelGroup;
class VorbelInstance;

// The undo history of one instance's layout, as far as the engine submits
// commands to it. The editing side implements it around its command
// processor and builds the commands; each is carried out at once and kept
// for undo.
//
// GUI thread only.
class CommandProcessor {
public:
    virtual ~CommandProcessor() = default;

    // The accelerator text shown with the redo menu entry.
    virtual void setRedoAccelerator(const std::string& text) = 0;
    // Replaces module (a child of parent) by a new module of typeId,
    // keeping its cables.
    virtual void submitReplaceModule(VorbelGroup* parent, Vorbel* module, const std::string& typeId,
                                     VorbelInstance* instance) = 0;
    // Shows target in the patchbay instead of shown.
    virtual void submitChangeGroup(VorbelGroup* shown, VorbelGroup* target, VorbelInstance* instance) = 0;
    // Forgets every command: the modules they refer to are about to go
    // with the layout.
    virtual void clearCommands() = 0;
};

} // namespace kestro
