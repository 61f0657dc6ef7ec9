#pragma once

#include "gui/mainwindow/EditorCanvas.h"
#include "gui/patchbay/Patchbay.h"

namespace kestro {

// The patchbay as the main window's canvas: modules from the palette are
// added through the undoable add command at the last click point (or the
// drop point of a dragged type id), the main window's scene keys go to the
// scene, and the selection is the scene's.
//
// GUI thread only.
class PatchbayCanvas : public Patchbay, public EditorCanvas {
public:
    PatchbayCanvas(wxWindow* parent, VorbelInstance* instance, VorbelGroup* group, const wxSize& size);

    // What the main window registers to make its canvas a patchbay.
    static EditorCanvasMaker maker();

    wxWindow* canvasWindow() override { return this; }
    EditorView* editorView() override { return this; }
    VorbelGroup* shownGroup() override { return SceneEditor::shownGroup(); }
    void setGroup(VorbelGroup* group) override;
    bool addModule(const std::string& typeId, int dx, int dy) override;
    bool addModuleAt(const std::string& typeId, const wxPoint& point) override;
    bool sceneKey(int modifiers, int keyCode) override;
    void collectSelection(EditSelection& out) override;
    void setHideCables(bool hide) override;
    void highlightByName(const std::string& name) override;
    // The scene offers none of the module menu's commands.
    bool moduleCommand(int) override { return false; }
    void redraw() override { requestPaint(); }
    void detachInstance() override { detach(); }

protected:
    // Keeps the press points before the patchbay's own handlers see them.
    bool TryBefore(wxEvent& event) override;

private:
    void storeClickPoint();

    // The last click in points (y down), as the scene also has it.
    wxPoint click_{100, 100};
};

} // namespace kestro
