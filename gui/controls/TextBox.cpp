#include "gui/controls/TextBox.h"

#include "gui/dialogs/EntryDialogs.h"

wxDEFINE_EVENT(EVT_TEXTBOX_COMMIT, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(TextBox, wxTextCtrl);
wxIMPLEMENT_DYNAMIC_CLASS(StaticText, wxStaticText);
wxIMPLEMENT_DYNAMIC_CLASS(ChangeableStaticText, StaticText);

wxBEGIN_EVENT_TABLE(TextBox, wxTextCtrl)
    EVT_KILL_FOCUS(TextBox::onKillFocus)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(ChangeableStaticText, StaticText)
    EVT_LEFT_DCLICK(ChangeableStaticText::onDoubleClick)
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
    event.Skip();
}

StaticText::StaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
                       const wxSize& size)
    : wxStaticText(parent, id, label, position, size, 0, "staticText") {
    SetFont(*wxSMALL_FONT);
}

ChangeableStaticText::ChangeableStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                                           ChangeableStaticTextListener* l)
    : StaticText(parent, id, label), listener(l) {}

void ChangeableStaticText::onDoubleClick(wxMouseEvent&) {
    kestro::RenameDialog dialog(this, GetLabel());
    if (dialog.ShowModal() != wxID_OK)
        return;
    SetLabel(dialog.value);
    if (listener)
        listener->labelChanged(GetId(), std::string(dialog.value.utf8_str()));
}
