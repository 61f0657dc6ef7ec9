#pragma once

#include "gui/dialogs/TextEntryDialog.h"

namespace kestro {

// "Rename", "New name :", the current name all selected.
class RenameDialog : public TextEntryDialog {
public:
    RenameDialog(wxWindow* parent, const wxString& name);
    bool TransferDataToWindow() override;
};

} // namespace kestro
