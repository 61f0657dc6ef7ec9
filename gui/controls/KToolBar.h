#pragma once

#include <wx/panel.h>
#include <wx/sizer.h>

namespace kestro {

// A horizontal bar of buttons and other windows.
class KToolBar : public wxPanel {
public:
    KToolBar(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, bool useSkinColour);
    wxWindow* addTool(wxWindow* window);

private:
    void onLeftDown(wxMouseEvent& event);
    wxBoxSizer* sizer;
};

} // namespace kestro
