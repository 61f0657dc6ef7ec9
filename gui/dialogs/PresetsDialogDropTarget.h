#pragma once

#include <wx/dnd.h>

namespace kestro {

class PresetsDialog;

// Text dropped on the organiser's list: rows of its own drag, or text of
// another program naming preset indexes the same way.
class PresetsDialogDropTarget : public wxTextDropTarget {
public:
    explicit PresetsDialogDropTarget(PresetsDialog& dialog) : dialog_(dialog) {}
    bool OnDropText(wxCoord x, wxCoord y, const wxString& text) override;

private:
    PresetsDialog& dialog_;
};

} // namespace kestro
