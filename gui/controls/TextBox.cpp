/*
 * Turns the loss of focus into a command event that carries the field's id and text, so a parent
 * can take over an edit without watching every key.
 */
#include "gui/controls/TextBox.h"

wxDEFINE_EVENT(EVT_TEXTBOX_COMMIT, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(TextBox, wxTextCtrl);

wxBEGIN_EVENT_TABLE(TextBox, wxTextCtrl)
    EVT_KILL_FOCUS(TextBox::onKillFocus)
wxEND_EVENT_TABLE()

TextBox::TextBox(wxWindow* parent, wxWindowID id, const wxString& value, const wxSize& size, long style)
    : wxTextCtrl(parent, id, value, wxDefaultPosition, size, style, wxDefaultValidator, "text") {
    SetFont(*wxSMALL_FONT);
}

void TextBox::onKillFocus(wxFocusEvent& event) {
    wxCommandEvent commit(EVT_TEXTBOX_COMMIT, GetId());
    commit.SetEventObject(this);
    commit.SetString(GetValue());
    GetEventHandler()->ProcessEvent(commit);
    // Skipping passes the focus event on to wxTextCtrl, whose native control needs it.
    event.Skip();
}
