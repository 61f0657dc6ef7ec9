#pragma once

#include "gui/dialogs/ModalDialog.h"

namespace kestro {

// The About box: icon, product and version, credits, the skin's credit
// (with a link to its author's page when the skin names one) and the
// machine's memory. Shown modally; OK closes it.
class AboutDialog : public ModalDialog {
public:
    explicit AboutDialog(wxWindow* parent);

private:
    void onOK(wxCommandEvent& event);
    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
