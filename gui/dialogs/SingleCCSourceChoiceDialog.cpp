/*
 * Asks for a MIDI source and a CC type in one modal dialog. Selecting a source loads the type
 * stored under its name into the choice; a type changed by hand is stored when the dialog is
 * confirmed. Callers read selection and ccType after wxID_OK.
 */
#include "gui/dialogs/SingleCCSourceChoiceDialog.h"

#include "gui/controls/Choice.h"
#include "gui/dialogs/CCTypeChoiceDialog.h"
#include "gui/dialogs/NativeButtonRow.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace kestro {

SingleCCSourceChoiceDialog::SingleCCSourceChoiceDialog(wxWindow* parent, const std::vector<wxString>& sourceNames)
    : ModalDialog(parent, _("Select MIDI device"), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(this, wxID_ANY, _("Learn parameters from which MIDI device?"));
    text->SetFont(*wxSMALL_FONT);
    top->Add(text, 0, wxALL, 10);
    wxArrayString items;
    for (const wxString& name : sourceNames)
        items.Add(name);
    listBox = new wxListBox(this, kListId, wxDefaultPosition, wxSize(200, 100), items, wxLB_SINGLE,
                            wxDefaultValidator, "listBox");
    listBox->SetFont(*wxSMALL_FONT);
    // With the first source preselected, OK works without a click and there is a stored type to
    // show.
    if (!sourceNames.empty())
        listBox->SetSelection(0);
    top->Add(listBox, 1, wxEXPAND | wxLEFT | wxRIGHT, 15);
    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* row = new wxFlexGridSizer(0, 2, 5, 5);
    row->Add(new wxStaticText(this, wxID_ANY, _("CC Type")), 0, wxALIGN_CENTER_VERTICAL);
    ccTypeChoice = CCTypeChoiceDialog::makeChoice(this, wxID_ANY);
    row->Add(ccTypeChoice, 0);
    top->Add(row, 0, wxALIGN_CENTER | wxALL, 5);
    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    addNativeButtonRow(this, top);
    // Needs both the list and the choice to exist. Setting a list selection from code sends no
    // selection event, so the first type is loaded by hand here.
    showStoredType();
    SetSizerAndFit(top);
    // The border is resizable; the fitted size becomes the lower limit, so the controls cannot be
    // squeezed.
    SetMinSize(GetSize());
    CentreOnParent();
    keepBelowMenuStrip();
    listBox->SetFocus();
    Bind(wxEVT_BUTTON, &SingleCCSourceChoiceDialog::onOK, this, wxID_OK);
    Bind(wxEVT_LISTBOX_DCLICK, &SingleCCSourceChoiceDialog::onOK, this, kListId);
    Bind(wxEVT_LISTBOX, &SingleCCSourceChoiceDialog::onSelected, this, kListId);
}

void SingleCCSourceChoiceDialog::showStoredType() {
    const int selected = listBox->GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    ccTypeChoice->SetSelection(CCTypeChoiceDialog::storedType(listBox->GetString(selected).ToStdString(wxConvUTF8)));
}

void SingleCCSourceChoiceDialog::onSelected(wxCommandEvent&) { showStoredType(); }

void SingleCCSourceChoiceDialog::onOK(wxCommandEvent&) {
    const int selected = listBox->GetSelection();
    selection = selected == wxNOT_FOUND ? -1 : selected;
    ccType = ccTypeChoice->GetSelection();
    // No choice, or an index past the known types, falls back to type 0, so what is stored is a
    // valid index.
    if (ccType < 0 || ccType >= CCTypeChoiceDialog::kTypes)
        ccType = 0;
    // Without a selected source there is no name to store under; the dialog still ends with
    // wxID_OK and selection -1.
    if (selection >= 0)
        CCTypeChoiceDialog::storeType(listBox->GetString(selected).ToStdString(wxConvUTF8), ccType);
    EndModal(wxID_OK);
}

} // namespace kestro
