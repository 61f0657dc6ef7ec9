/*
 * Asks for two entries from one list of names and hands back their positions. The constructor
 * fills both drop-downs with the same names and preselects the first and the last, so accepting at
 * once covers the full list. onOK copies the selections into from and to before the modal loop
 * ends, so the caller reads them after a wxID_OK result. After a cancel they keep the values they
 * had.
 */
#include "gui/panels/SelectRangeDialog.h"

#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace kestro {

SelectRangeDialog::SelectRangeDialog(wxWindow* parent, const std::vector<std::string>& names)
    : ModalDialog(parent, _("Select Range"), wxDEFAULT_DIALOG_STYLE) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    SkinLook::applySkinWindowBackground(panel);
    std::vector<wxString> items;
    for (const std::string& name : names)
        items.push_back(wxString::FromUTF8(name));
    auto* frame = new wxFlexGridSizer(1, 5, 5);
    auto* range = new wxFlexGridSizer(4, 5, 5);
    range->Add(new StaticText(panel, wxID_ANY, _("From ")), 1, 0, 5);
    fromChoice = new Choice(panel, wxID_ANY, wxDefaultSize, static_cast<int>(items.size()), items.data());
    range->Add(fromChoice);
    range->Add(new StaticText(panel, wxID_ANY, _("To ")), 1, 0, 5);
    toChoice = new Choice(panel, wxID_ANY, wxDefaultSize, static_cast<int>(items.size()), items.data());
    range->Add(toChoice);
    // An empty list has no entry to select, and size minus 1 would give -1.
    if (!items.empty()) {
        fromChoice->SetSelection(0);
        toChoice->SetSelection(static_cast<int>(items.size()) - 1);
    }
    frame->Add(range, 1, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new KButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    buttons->Add(new KButton(panel, wxID_OK, _("OK")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    frame->Add(buttons, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // The panel is fitted first, so that the outer sizer below can take the dialog's size from it.
    panel->SetSizerAndFit(frame);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(box);
    // Centring needs the final size, so it follows the fit. It also sets the position, which is
    // why keepBelowMenuStrip comes after it.
    Centre(wxBOTH);
    keepBelowMenuStrip();
    // The handlers wait for menu-selected commands carrying the buttons' ids, not for
    // wxEVT_BUTTON. A control put in place of KButton must send the same event to reach them.
    Bind(wxEVT_COMMAND_MENU_SELECTED, &SelectRangeDialog::onOK, this, wxID_OK);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &SelectRangeDialog::onCancel, this, wxID_CANCEL);
}

void SelectRangeDialog::onOK(wxCommandEvent&) {
    // Both are positions in names counted from 0. The choices are independent, so from can be
    // greater than to.
    from = fromChoice->GetSelection();
    to = toChoice->GetSelection();
    EndModal(wxID_OK);
}

void SelectRangeDialog::onCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

} // namespace kestro
