/*
 * Lets the keyboard press a dialog's OK and Cancel buttons. The char hook maps a key to a button
 * id, clickButton looks up the child with that id and sends it the command event that fits its
 * kind, and a key that finds no button is skipped, so wxWidgets goes on handling it.
 */
#include "gui/dialogs/ModalDialog.h"

#include "gui/controls/KButton.h"

#include <wx/button.h>

wxIMPLEMENT_DYNAMIC_CLASS(ModalDialog, wxDialog);

wxBEGIN_EVENT_TABLE(ModalDialog, wxDialog)
    EVT_CHAR_HOOK(ModalDialog::onCharHook)
wxEND_EVENT_TABLE()

ModalDialog::ModalDialog(wxWindow* parent, const wxString& title, long style)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, style, "dialog") {}

ModalDialog::ModalDialog(wxWindow* parent, const wxString& title, long style, bool)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(500, 500), style, "dialog") {}

bool ModalDialog::clickButton(wxWindowID id, bool skinnedOnly) {
    wxWindow* child = FindWindow(id);
    if (!child)
        return false;
    if (auto* skinned = dynamic_cast<kestro::KButton*>(child)) {
        // A skinned button reports a click as a menu event, which travels up from the button to
        // handlers bound for wxEVT_MENU, as PanelDialog's are; a button-clicked event would not
        // reach them.
        wxCommandEvent click(wxEVT_COMMAND_MENU_SELECTED, id);
        click.SetEventObject(skinned);
        skinned->GetEventHandler()->ProcessEvent(click);
        return true;
    }
    if (skinnedOnly)
        return false;
    if (auto* native = dynamic_cast<wxButton*>(child)) {
        wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, id);
        click.SetEventObject(native);
        native->GetEventHandler()->ProcessEvent(click);
        return true;
    }
    return false;
}

void ModalDialog::onCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == '.' && event.ControlDown()) {
        // Ctrl+. is Escape; with a native Cancel button the dialog's own
        // Escape handling would never see it, so that button is clicked.
        if (!clickButton(wxID_CANCEL, false))
            event.Skip();
        return;
    }
    if (key == WXK_ESCAPE) {
        // Only a skinned Cancel is clicked here. With a native one the key is skipped and
        // wxDialog's own Escape handling presses it.
        if (!clickButton(wxID_CANCEL, true))
            event.Skip();
        return;
    }
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        if (!clickButton(wxID_OK, false))
            event.Skip();
        return;
    }
    event.Skip();
}

void ModalDialog::keepBelowMenuStrip() {
    const wxPoint at = GetPosition();
    // Only the height changes: a dialog at (300, 20) goes to (300, 50).
    if (at.y < 50)
        Move(at.x, 50);
}
