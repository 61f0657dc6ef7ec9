/*
 * Prompts for a new name in a field prefilled with the old one, which is selected again at each
 * transfer to the window.
 */
#include "gui/dialogs/RenameDialog.h"

#include <wx/intl.h>

namespace kestro {

RenameDialog::RenameDialog(wxWindow* parent, const wxString& name)
    : TextEntryDialog(parent, _("New name :"), _("Rename"), name) {}

bool RenameDialog::TransferDataToWindow() {
    const bool ok = TextEntryDialog::TransferDataToWindow();
    textCtrl->SetEditable(true);
    textCtrl->SelectAll();
    return ok;
}

} // namespace kestro
