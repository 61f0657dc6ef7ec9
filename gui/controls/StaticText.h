#pragma once

#include <wx/stattext.h>

#include <string>

// The label of every panel: the small stock font.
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
