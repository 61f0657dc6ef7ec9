#pragma once

#include <functional>
#include <string>

class wxPoint;
class wxSize;
class wxWindow;

namespace kestro {

class EditorView;
class VorbelGroup;
class VorbelInstance;
class VorbelMainWindow;
struct EditSelection;

// The canvas the main window holds between its tool bar and its status
// row, as the main window and the palette reach it: the patchbay implements
// it; until one is registered the main window makes a plain one
// (PlainCanvas). Its window is named "Patchbay".
//
// GUI thread only.
class EditorCanvas {
public:
    virtual ~EditorCanvas() = default;

    virtual wxWindow* canvasWindow() = 0;
    // The editing commands' view of the scene; null for a canvas without one.
    virtual EditorView* editorView() = 0;
    // The shown group, or null.
    virtual VorbelGroup* shownGroup() = 0;
    // Shows group (null: none, when the editor closes).
    virtual void setGroup(VorbelGroup* group) = 0;

    // Places a new module of typeId at the last click point and then moves
    // that point by (dx, dy); false when it could not be made.
    virtual bool addModule(const std::string& typeId, int dx, int dy) = 0;
    // The same at a point of the canvas window (a drop).
    virtual bool addModuleAt(const std::string& typeId, const wxPoint& point) = 0;

    // A key for the scene (modifier mask 1 Alt, 8 Command; key code as the
    // toolkit's); true when the scene handled it.
    virtual bool sceneKey(int modifiers, int keyCode) = 0;
    // What is selected, in the scene's order.
    virtual void collectSelection(EditSelection& out) = 0;
    // Enables the module menu's edit items after the selection or the
    // clipboard changed.
    virtual void updateEditItems() {}
    virtual void setHideCables(bool hide) = 0;
    virtual void highlightByName(const std::string& name) = 0;
    // A module-menu command by its menu id (60000 rename, 60006 monitor,
    // 60010 group selection, 60082 / 60083 locate, 31901..31903 processing
    // modes, 1062 / 1063 group properties and parameters); false when the
    // canvas does not offer it.
    virtual bool moduleCommand(int id) = 0;
    virtual void redraw() = 0;
    // The editor or its instance is going: the canvas lets go of the
    // instance (its history, its idle group) while both still exist.
    virtual void detachInstance() {}
};

// Makes the canvas of a main window: parent window, instance, the group to
// show, size, host flag (1, 0 or -1).
using EditorCanvasMaker = std::function<EditorCanvas*(wxWindow* parent, VorbelInstance* instance,
                                                      VorbelGroup* group, const wxSize& size, int hostFlag)>;

} // namespace kestro
