/*
 * Small modal prompts for a name, a free text, a number or one entry of a list. The text prompts
 * select their content when shown, so typing replaces it. The number prompts pass the field's text
 * to a static parse in takeValue, and parse writes its output only on success, so a text that is
 * no number leaves value as it was. The list prompt leaves the chosen row in selection.
 */
#include "gui/dialogs/EntryDialogs.h"

#include "engine/util/StringUtils.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace kestro {

RenameDialog::RenameDialog(wxWindow* parent, const wxString& name)
    : TextEntryDialog(parent, _("New name :"), _("Rename"), name) {}

bool RenameDialog::TransferDataToWindow() {
    const bool ok = TextEntryDialog::TransferDataToWindow();
    // The base transfer runs first, so that the selection covers the text it leaves in the field.
    textCtrl->SetEditable(true);
    textCtrl->SelectAll();
    return ok;
}

bool SelectedTextEntryDialog::TransferDataToWindow() {
    const bool ok = TextEntryDialog::TransferDataToWindow();
    textCtrl->SetEditable(true);
    textCtrl->SelectAll();
    return ok;
}

wxString SelectedDoubleEntryDialog::format(double v) {
    std::string text;
    KDoubleToString(text, false, v);
    return wxString::FromUTF8(text);
}

bool SelectedDoubleEntryDialog::parse(const wxString& text, double& out) {
    double parsed = 0.0;
    const std::string narrow(text.mb_str());
    if (!KStringToDouble(narrow.c_str(), parsed))
        return false;
    out = parsed;
    return true;
}

// format is static, so it can run here, before the base class is constructed.
SelectedDoubleEntryDialog::SelectedDoubleEntryDialog(const wxString& message, const wxString& title, double initial)
    : SelectedTextEntryDialog(nullptr, message, title, format(initial)), value(initial) {}

void SelectedDoubleEntryDialog::takeValue() { parse(textCtrl->GetValue(), value); }

bool SelectedIntegerEntryDialog::parse(const wxString& text, std::int32_t& out) {
    const std::string narrow(text.mb_str());
    if (narrow.empty())
        return false;
    // strtol reports overflow through errno but does not reset it on success, so an older error
    // would otherwise be taken for its own.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(narrow.c_str(), &end, 10);
    // The whole text has to be one decimal number that fits 32 bits. "12" gives 12 and so does "
    // 12", as strtol skips leading blanks; "12a" stops before its end and fails. 3000000000 fails
    // the range test where long has 64 bits, and ERANGE where it has 32.
    if (end == narrow.c_str() || errno == ERANGE || *end != '\0' || parsed < std::numeric_limits<std::int32_t>::min() ||
        parsed > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(parsed);
    return true;
}

// The text shown and the default of value are both 16, so an unreadable entry yields the number
// first shown; change the two together.
SelectedIntegerEntryDialog::SelectedIntegerEntryDialog(const wxString& message, const wxString& title)
    : SelectedTextEntryDialog(nullptr, message, title, "16") {}

void SelectedIntegerEntryDialog::takeValue() { parse(textCtrl->GetValue(), value); }

void keepBelowMenuStrip(wxWindow* dialog) {
    const wxPoint at = dialog->GetPosition();
    // A dialog at y = 20 moves to 50 and keeps its x; one at y = 80 stays.
    if (at.y < 50)
        dialog->Move(at.x, 50);
}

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
    // An empty list has no row 0 to select.
    if (!entries.empty())
        listBox->SetSelection(0);
    top->Add(listBox, 1, wxEXPAND | wxLEFT | wxRIGHT, 15);
    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    auto* ok = new wxButton(this, wxID_OK, _("OK"));
    cancel->SetFont(*wxSMALL_FONT);
    ok->SetFont(*wxSMALL_FONT);
    ok->SetDefault();
    row->Add(cancel, 0, wxLEFT | wxRIGHT, 6);
    row->Add(ok, 0, wxLEFT | wxRIGHT, 6);
    top->Add(row, 0, wxALIGN_CENTER | wxALL, 10);
    SetSizerAndFit(top);
    SetMinSize(GetSize());
    CentreOnParent();
    keepBelowMenuStrip(this);
    listBox->SetFocus();
    Bind(wxEVT_BUTTON, &SingleChoiceDialog::onOK, this, wxID_OK);
    // A double click on a row takes the same path as the OK button.
    Bind(wxEVT_LISTBOX_DCLICK, &SingleChoiceDialog::onOK, this, kListId);
}

void SingleChoiceDialog::onOK(wxCommandEvent&) {
    selection = listBox->GetSelection();
    // OK without a selected row still ends with wxID_OK, so callers have to look at selection as
    // well as at the result code.
    if (selection == wxNOT_FOUND)
        selection = -1;
    EndModal(wxID_OK);
}

} // namespace kestro
