#pragma once

#include "gui/mainwindow/EditorCanvas.h"

#include <wx/panel.h>

#include <string>

namespace kestro {

// The canvas of a main window while no patchbay is registered: the shown
// group's modules as named boxes, the last click point, modules added
// there through the undoable add command, and module type ids dropped as
// text. Scene coordinates: origin at the canvas's centre, y upwards.
//
// GUI thread only.
class PlainCanvas : public wxPanel, public EditorCanvas {
public:
    // A dropped text longer than this, or of more than one line, is refused.
    static constexpr std::size_t kMaxDroppedText = 1024;

    PlainCanvas(wxWindow* parent, VorbelInstance* instance, VorbelGroup* group, const wxSize& size);

    wxWindow* canvasWindow() override { return this; }
    EditorView* editorView() override { return nullptr; }
    VorbelGroup* shownGroup() override { return group_; }
    void setGroup(VorbelGroup* group) override;
    bool addModule(const std::string& typeId, int dx, int dy) override;
    bool addModuleAt(const std::string& typeId, const wxPoint& point) override;
    bool sceneKey(int, int) override { return false; }
    void collectSelection(EditSelection&) override {}
    void setHideCables(bool) override {}
    void highlightByName(const std::string&) override {}
    bool moduleCommand(int) override { return false; }
    void redraw() override { Refresh(); }

    // The type id a dropped text names, or empty (logged) when refused.
    static std::string typeIdFromDrop(const std::string& text);
    // A new module of typeId at scene point (x, y) of group through the
    // undoable add command; a failure is logged and posted to the main
    // window above from. False when nothing was added.
    static bool addToGroup(VorbelInstance* instance, VorbelGroup* group, const std::string& typeId, float x, float y,
                           wxWindow* from);

private:
    void onPaint(wxPaintEvent& event);
    void onLeftDown(wxMouseEvent& event);

    VorbelInstance* instance_;
    VorbelGroup* group_;
    wxPoint click_{40, 40};
};

} // namespace kestro
