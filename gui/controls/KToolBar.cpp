/*
 * Lines up added windows in a row and resizes itself to fit after each one. A left press on the
 * bar hands the focus to the parent.
 */
#include "gui/controls/KToolBar.h"

#include "gui/skin/SkinLook.h"
#include "plugin/app/services/Skin.h"

namespace kestro {

KToolBar::KToolBar(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, bool useSkinColour)
    : wxPanel(parent, id, position, size, static_cast<long>(wxNO_BORDER) | wxHORIZONTAL, "KToolBar"),
      sizer(new wxBoxSizer(wxHORIZONTAL)) {
    SetSizer(sizer);
    if (useSkinColour)
        SetBackgroundColour(SkinLook::toWxColour(Skin::kBarColour));
    Bind(wxEVT_LEFT_DOWN, &KToolBar::onLeftDown, this);
}

wxWindow* KToolBar::addTool(wxWindow* window) {
    sizer->Add(window, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    // The minimum includes the 2-pixel border on each side: a single tool 20 high makes the bar 24
    // high.
    SetClientSize(sizer->GetMinSize());
    Layout();
    return window;
}

void KToolBar::onLeftDown(wxMouseEvent& event) {
    if (GetParent())
        GetParent()->SetFocus();
    // Lets the default handling of the press go on.
    event.Skip();
}

} // namespace kestro
