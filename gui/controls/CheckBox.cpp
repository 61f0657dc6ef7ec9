#include "gui/controls/CheckBox.h"

#include "gui/actions/ParameterContextActions.h"

namespace kestro {

wxIMPLEMENT_DYNAMIC_CLASS(CheckBox, wxCheckBox);

wxBEGIN_EVENT_TABLE(CheckBox, wxCheckBox)
    EVT_CONTEXT_MENU(CheckBox::onContextMenu)
    EVT_MENU_RANGE(4000, 4003, CheckBox::onMenuCommand)
wxEND_EVENT_TABLE()

CheckBox::CheckBox(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxCheckBox(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check") {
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
