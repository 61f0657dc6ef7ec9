#pragma once

#include <wx/colour.h>
#include <wx/cursor.h>
#include <wx/stattext.h>

// A label that opens its URL when clicked. It goes through the system's URL
// opener, which refuses texts that do not form a URL, so a link read from a
// skin file never reaches the desktop's handler unchecked.
class wxHyperLink : public wxStaticText {
public:
    wxHyperLink() = default;
    wxHyperLink(wxWindow* parent, const wxString& label, const wxString& url);

    const wxString& url() const { return url_; }
    bool visited() const { return visited_; }

private:
    void onEnter(wxMouseEvent& event);
    void onLeave(wxMouseEvent& event);
    void onActivate(wxMouseEvent& event);

    wxString url_;
    bool visited_ = false;
    wxCursor handCursor_;
    wxColour linkColour_;
    wxColour visitedColour_;
    wxColour backgroundColour_;

    wxDECLARE_DYNAMIC_CLASS(wxHyperLink);
    wxDECLARE_EVENT_TABLE();
};
