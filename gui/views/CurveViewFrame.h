#pragma once

#include <wx/frame.h>

#include <string>

namespace kestro {

class CurveDB;
class CurveEditorOwner;
class CurveView;
class VorbelContext;

// The curve editor window: 640 x 272 at (200, 200), a CurveView filling it
// and a one-field status line ("status_line") with the edited point's
// values. Keys reach the view's layer. GUI thread.
class CurveViewFrame : public wxFrame {
public:
    CurveViewFrame(wxWindow* parent, CurveDB* curve, VorbelContext* context, CurveEditorOwner* owner,
                   const std::string& title);

    CurveView* view() const { return view_; }

private:
    CurveView* view_ = nullptr;
};

} // namespace kestro
