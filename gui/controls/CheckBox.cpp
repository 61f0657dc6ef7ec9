#include "gui/controls/CheckBox.h"

#include "gui/actions/ParameterContextActions.h"

namespace kestro {

wxIMPLEMENT_DYNAMIC_CLASS(CheckBox, wxCheckBox);

wxBEGIN_EVENT_TABLE(CheckBox, wxCheckBox)
    EVT_CONTEXT_MENU(CheckBox::onContextMenu)
    EVT_MENU_RANGE(4000, 4003, CheckBox::onMenuCommand)
wxEND_EVENT_TABLE()

namespace {

// The toolkit hides an empty label, and a scrolled panel then moves a hidden
// widget on every scroll step (a Gtk-CRITICAL each time): a box without text
// carries a zero-width space instead.
wxString shownLabel(const wxString& label) { return label.empty() ? wxString(wchar_t(0x200B)) : label; }

} // namespace

CheckBox::CheckBox(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxCheckBox(parent, id, shownLabel(label), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check") {
    SetFont(*wxSMALL_FONT);
}

void CheckBox::onContextMenu(wxContextMenuEvent& event) {
    popUpParameterContextMenu(this, ContextMenuKind::Choice, listener, event);
}

void CheckBox::onMenuCommand(wxCommandEvent& event) {
    double ignored = kNoChange;
    if (listener)
        runParameterContextAction(ContextMenuKind::Choice, listener, GetId(), event.GetId(), ignored);
}

} // namespace kestro
