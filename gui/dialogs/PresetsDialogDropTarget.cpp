/*
 * Passes text dropped on the list to the dialog as UTF-8; its answer decides acceptance.
 */
#include "gui/dialogs/PresetsDialogDropTarget.h"

#include "gui/dialogs/PresetsDialog.h"

namespace kestro {

bool PresetsDialogDropTarget::OnDropText(wxCoord x, wxCoord y, const wxString& text) {
    return dialog_.drop(x, y, text.ToStdString(wxConvUTF8));
}

} // namespace kestro
