#pragma once

#include <wx/checkbox.h>

namespace kestro {

class ControlListener;

// The native check box with the parameter context menu.
class CheckBox : public wxCheckBox {
public:
    CheckBox() = default;
    CheckBox(wxWindow* parent, wxWindowID id, const wxString& label);

    ControlListener* listener = nullptr;

private:
    void onContextMenu(wxContextMenuEvent& event);
    void onMenuCommand(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(CheckBox);
    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
