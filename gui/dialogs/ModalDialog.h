#pragma once

#include <wx/dialog.h>

// The base of the system's dialogs: window name "dialog"; Return and keypad
// Enter press the OK button, Escape and Ctrl+. (the Command-period of the
// system) the Cancel button, whether native or skinned (KButton). GUI
// thread, shown modally.
class ModalDialog : public wxDialog {
public:
    ModalDialog() = default;
    ModalDialog(wxWindow* parent, const wxString& title, long style);
    // The 500 x 500 form.
    ModalDialog(wxWindow* parent, const wxString& title, long style, bool large);

    // Fitted dialogs centred over their parent come down to y = 50 when
    // their top lies above it.
    void keepBelowMenuStrip();

protected:
    void onCharHook(wxKeyEvent& event);

private:
    // Clicks the child button with id as a click would; false without one.
    bool clickButton(wxWindowID id, bool skinnedOnly);

    wxDECLARE_DYNAMIC_CLASS(ModalDialog);
    wxDECLARE_EVENT_TABLE();
};
