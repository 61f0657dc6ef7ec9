#pragma once

#include "gui/dialogs/ModalDialog.h"

class wxPanel;
class wxSizer;

namespace kestro {

// A dialog whose controls sit on one skinned panel above a row of skinned
// Cancel and OK buttons. OK runs confirm() and ends the dialog with
// wxID_OK; Cancel ends it with wxID_CANCEL. GUI thread, modal.
class PanelDialog : public ModalDialog {
public:
    PanelDialog(wxWindow* parent, const wxString& title);

    // OK's part, before the dialog ends.
    virtual void confirm() {}

protected:
    wxPanel* panel() const { return panel_; }
    // Puts content over the button row (below a rule when asked), fits the
    // dialog to it and centres it over its parent.
    void layOut(wxSizer* content, bool rule);

private:
    void onOkCancel(wxCommandEvent& event);

    wxPanel* panel_ = nullptr;
};

} // namespace kestro
