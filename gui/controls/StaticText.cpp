/*
 * Provides panel labels in a small font and a variant renamed by double-click. The rename goes
 * from the dialog to the label and then to the listener.
 */
#include "gui/controls/StaticText.h"

#include "gui/dialogs/RenameDialog.h"

wxIMPLEMENT_DYNAMIC_CLASS(StaticText, wxStaticText);
wxIMPLEMENT_DYNAMIC_CLASS(ChangeableStaticText, StaticText);

wxBEGIN_EVENT_TABLE(ChangeableStaticText, StaticText)
    EVT_LEFT_DCLICK(ChangeableStaticText::onDoubleClick)
wxEND_EVENT_TABLE()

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
    // Set before the listener is called, so that it finds the new label in place. Confirming an
    // unchanged text is reported too; cancelling reports nothing.
    SetLabel(dialog.value);
    if (listener)
        listener->labelChanged(GetId(), std::string(dialog.value.utf8_str()));
}
