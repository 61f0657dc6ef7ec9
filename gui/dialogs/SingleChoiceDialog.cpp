/*
 * Shows a list of entries and reports the index of the one picked. The constructor builds and
 * sizes the controls, then binds OK and a double click to the same handler, which copies the
 * list's selection and ends the dialog. Callers read selection after wxID_OK.
 */
#include "gui/dialogs/SingleChoiceDialog.h"

#include "gui/dialogs/NativeButtonRow.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace kestro {

SingleChoiceDialog::SingleChoiceDialog(wxWindow* parent, const wxString& title, const wxString& message,
                                       const std::vector<wxString>& entries)
    : ModalDialog(parent, title, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(this, wxID_ANY, message);
    text->SetFont(*wxSMALL_FONT);
    top->Add(text, 0, wxALL, 10);
    wxArrayString items;
    for (const wxString& entry : entries)
        items.Add(entry);
    listBox = new wxListBox(this, kListId, wxDefaultPosition, wxSize(200, 300), items, wxLB_SINGLE,
                            wxDefaultValidator, "listBox");
    listBox->SetFont(*wxSMALL_FONT);
    // Selecting index 0 in an empty list would be out of range, so the preselection is skipped
    // there.
    if (!entries.empty())
        listBox->SetSelection(0);
    top->Add(listBox, 1, wxEXPAND | wxLEFT | wxRIGHT, 15);
    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    addNativeButtonRow(this, top);
    SetSizerAndFit(top);
    SetMinSize(GetSize());
    CentreOnParent();
    keepBelowMenuStrip();
    listBox->SetFocus();
    Bind(wxEVT_BUTTON, &SingleChoiceDialog::onOK, this, wxID_OK);
    Bind(wxEVT_LISTBOX_DCLICK, &SingleChoiceDialog::onOK, this, kListId);
}

void SingleChoiceDialog::onOK(wxCommandEvent&) {
    selection = listBox->GetSelection();
    // Reached with an empty list: OK still closes the dialog, and callers must test for -1 before
    // indexing their entries.
    if (selection == wxNOT_FOUND)
        selection = -1;
    EndModal(wxID_OK);
}

} // namespace kestro
