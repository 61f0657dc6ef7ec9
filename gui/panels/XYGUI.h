#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <set>

class wxCommandEvent;
class wxFrame;

namespace kestro {

class CheckBox;
class XY;
class XYCanvas;

// The XY module's panel: the pad and the "Origin at bottom left" check
// box. Turning the origin over keeps the point in its place, so "Y" becomes
// 1 - "Y" (the output always equals "Y"). GUI thread; the module outlives
// the panel.
class XYGUI : public wxPanel, public ContainedGUI {
public:
    // firstId: the check box's control id.
    XYGUI(wxWindow* parent, XY& module, wxFrame* statusFrame, int firstId);

    void refreshFromModule(const std::set<int>& changedIds) override;

    XYCanvas* canvas() const { return canvas_; }
    CheckBox* originBox() const { return origin_; }

private:
    void onOriginChecked(wxCommandEvent& event);

    XY& module_;
    XYCanvas* canvas_;
    CheckBox* origin_;
    int originId_;
};

} // namespace kestro
