/*
 * Assembles the curve editor window from a status bar and a canvas, then gives the canvas the
 * keyboard focus.
 */
#include "gui/views/CurveViewFrame.h"

#include "gui/views/CurveView.h"
#include "gui/windows/FrameGeometry.h"

namespace kestro {

CurveViewFrame::CurveViewFrame(wxWindow* parent, CurveDB* curve, VorbelContext* context, CurveEditorOwner* owner,
                               const std::string& title)
    : wxFrame(parent, wxID_ANY, wxString::FromUTF8(title), wxPoint(200, 200), wxSize(640, 272),
              wxDEFAULT_FRAME_STYLE | wxFRAME_NO_TASKBAR | FrameGeometry::floatingStyle(parent != nullptr), "frame") {
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
    // The view takes its size from the client area in its constructor, so the status bar must
    // already have taken its share.
    view_ = new CurveView(this, curve, context, owner);
    view_->SetFocus();
}

} // namespace kestro
