#pragma once

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

// The system's text look: the small stock font. TextBox also reports its
// text when it loses the focus (EVT_TEXTBOX_COMMIT, the text as string).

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

class StaticText : public wxStaticText {
public:
    StaticText() = default;
    StaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

    wxDECLARE_DYNAMIC_CLASS(StaticText);
};

class ChangeableStaticTextListener {
public:
    virtual ~ChangeableStaticTextListener() = default;
    virtual void labelChanged(int controlId, const std::string& text) = 0;
};

// A label the user renames by double-clicking it (the rename dialog).
class ChangeableStaticText : public StaticText {
public:
    ChangeableStaticText() = default;
    ChangeableStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                         ChangeableStaticTextListener* listener);

    ChangeableStaticTextListener* listener = nullptr;

private:
    void onDoubleClick(wxMouseEvent& event);

    wxDECLARE_DYNAMIC_CLASS(ChangeableStaticText);
    wxDECLARE_EVENT_TABLE();
};
