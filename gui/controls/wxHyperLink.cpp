/*
 * Draws a label in link colours and opens its URL on a left press. With an empty URL the hover and
 * press handlers return at once and the font stays as it was, though the text is still blue. A
 * press marks the link visited and recolours it before the opener is called.
 */
#include "gui/controls/wxHyperLink.h"

#include "engine/util/UrlOpener.h"

#include <wx/font.h>

wxIMPLEMENT_DYNAMIC_CLASS(wxHyperLink, wxStaticText);

wxBEGIN_EVENT_TABLE(wxHyperLink, wxStaticText)
    EVT_ENTER_WINDOW(wxHyperLink::onEnter)
    EVT_LEAVE_WINDOW(wxHyperLink::onLeave)
    EVT_LEFT_DCLICK(wxHyperLink::onActivate)
    EVT_LEFT_DOWN(wxHyperLink::onActivate)
wxEND_EVENT_TABLE()

wxHyperLink::wxHyperLink(wxWindow* parent, const wxString& label, const wxString& url)
    : wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "HyperLink"), url_(url),
      handCursor_(wxCURSOR_HAND), linkColour_("BLUE"), visitedColour_("PURPLE") {
    SetForegroundColour(linkColour_);
    const wxFont current = GetFont();
    wxFont font(wxFontInfo(current.IsOk() ? current.GetPointSize() : 0).FaceName("Lucida Grande"));
    if (!url_.empty()) {
        font.SetUnderlined(true);
        SetFont(font);
    }
    backgroundColour_ = GetBackgroundColour();
}

void wxHyperLink::onEnter(wxMouseEvent&) {
    if (url_.empty())
        return;
    SetCursor(handCursor_);
    Refresh();
}

void wxHyperLink::onLeave(wxMouseEvent&) {
    if (url_.empty())
        return;
    SetCursor(wxNullCursor);
    Refresh();
}

void wxHyperLink::onActivate(wxMouseEvent&) {
    if (url_.empty())
        return;
    visited_ = true;
    SetForegroundColour(visitedColour_);
    SetBackgroundColour(backgroundColour_);
    Refresh();
    // The UTF-8 buffer is a temporary that lives until this statement ends, so the pointer is
    // valid during the call and no longer.
    kestro::openURL(url_.utf8_str().data());
}
