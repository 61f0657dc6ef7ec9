/*
 * Presents MIDI source names in the single-choice list under a fixed caption and question;
 * selection handling is inherited.
 */
#include "gui/dialogs/SingleCCChoiceDialog.h"

#include <wx/intl.h>

namespace kestro {

SingleCCChoiceDialog::SingleCCChoiceDialog(wxWindow* parent, const std::vector<wxString>& sourceNames)
    : SingleChoiceDialog(parent, _("Select MIDI device"), _("Learn parameters from which MIDI device?"),
                         sourceNames) {}

} // namespace kestro
