#pragma once

#include <wx/textctrl.h>

#include <string>

// A text field in the small stock font that also reports its text when it
// loses the focus (EVT_TEXTBOX_COMMIT, the text as string).

wxDECLARE_EVENT(EVT_TEXTBOX_COMMIT, wxCommandEvent);

class TextBox : public wxTextCtrl {
public:
    TextBox() = default;
    TextBox(wxWindow* parent, wxWindowID id, const wxString& value, const wxSize& size, long style);

private:
    void onKillFocus(wxFocusEvent& event);

    wxDECLARE_DYNAMIC_CLASS(TextBox);
    wxDECLARE_EVENT_TABLE();
};
