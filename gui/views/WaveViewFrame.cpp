/*
 * Wraps a single WaveView in a frame and passes keyboard focus on to it, so key events reach the
 * layers.
 */
#include "gui/views/WaveViewFrame.h"

#include "gui/views/WaveView.h"
#include "gui/windows/FrameGeometry.h"

namespace kestro {

WaveViewFrame::WaveViewFrame(wxWindow* parent, WaveViewParent* owner, const wxPoint& position, const wxSize& size,
                             const wxString& title, bool selectionShown)
    : wxFrame(parent, wxID_ANY, title, position, size,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN |
                  wxFRAME_NO_TASKBAR | FrameGeometry::floatingStyle(parent != nullptr),
              "frame") {
    // wx deletes child windows with their parent, hence the raw pointer; wxFrame also resizes an
    // only child to fill it.
    view_ = new WaveView(this, owner, selectionShown, wxPoint(0, 0), GetClientSize());
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { view_->SetFocus(); });
}

} // namespace kestro
