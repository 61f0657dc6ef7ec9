#pragma once

#include "gui/dialogs/SingleChoiceDialog.h"

namespace kestro {

// Which MIDI source to learn from: the list dialog with its own title and
// question; selection -1 when none.
class SingleCCChoiceDialog : public SingleChoiceDialog {
public:
    SingleCCChoiceDialog(wxWindow* parent, const std::vector<wxString>& sourceNames);
};

} // namespace kestro
