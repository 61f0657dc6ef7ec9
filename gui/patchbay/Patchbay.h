#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "gui/patchbay/CanvasPacing.h"
#include "gui/controls/WheelSteps.h"
#include "gui/patchbay/SceneEditor.h"

#include <wx/glcanvas.h>
#include <wx/timer.h>

#include <memory>

namespace kestro {

struct SceneMouseEvent;

// The OpenGL canvas of the editor: draws the scene of the shown group and
// hands it the toolkit's mouse events. Painting and hover are limited to
// "GL.maxFPS" and "GL.maxMouseFPS" per second unless a redraw was asked
// for; a 300 ms timer flips the stipple phase of the rubber band.
//
// GUI thread only.
class Patchbay : public wxGLCanvas, public SceneEditor, public GuiIdleListener {
public:
    static constexpr int kTimerId = 2001;

    Patchbay(VorbelInstance* instance, VorbelGroup* group, wxWindow* parent, wxWindowID id, const wxPoint& position,
             const wxSize& size);
    ~Patchbay() override;

    // A patchbay on the instance's top group filling panel below the
    // controls it already holds, following the panel's size.
    static Patchbay* fillPanel(wxWindow* panel, VorbelInstance* instance);

    // Forgets instance's patchbay, if it has one, before the instance or
    // its editor goes.
    static void detachFrom(VorbelInstance* instance);
    void detach() override;

    // GuiIdleListener.
    void OnIdle(double elapsedMs) override;

    // The current skin's fonts and colours on the shown scene (none before
    // its first paint), then a full repaint.
    void applySkinNow();
    // A full repaint, background erased (a new cable style).
    void repaintAll();
    // Whether the mouse wheel zooms ("UI.mouseWheelAsZoom").
    void setWheelZooms(bool zooms) { wheelZooms_ = zooms; }
    bool wheelZooms() const { return wheelZooms_; }


protected:
    void requestPaint() override;

private:
    void onPaint(wxPaintEvent& event);
    void onSize(wxSizeEvent& event);
    void onEraseEvent(wxEraseEvent& event) {}
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onLeftDoubleClick(wxMouseEvent& event);
    void onMiddleDown(wxMouseEvent& event);
    void onMiddleUp(wxMouseEvent& event);
    void onMiddleDoubleClick(wxMouseEvent& event);
    void onRightDown(wxMouseEvent& event);
    void onRightUp(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onMouseWheel(wxMouseEvent& event);
    void onTimer(wxTimerEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    // A double-click on a group terminal: the rename dialog for its port.
    void askTerminalName(Connector* terminal);

    SceneMouseEvent sceneEvent(const wxMouseEvent& event, int kind) const;
    void storeClick(const wxMouseEvent& event);
    void makeCurrent();
    void capture();
    void release();
    void redraw();

    std::unique_ptr<wxGLContext> context_;
    CanvasPacing pacing_;
    wxTimer timer_;
    WheelSteps wheel_;
    bool glInitialised_ = false;
    bool resizePending_ = false;
    bool rightPending_ = false;
    bool timedRefresh_ = false;
    bool wheelZooms_ = true;
    std::int32_t ticks_ = 0;
};

} // namespace kestro
