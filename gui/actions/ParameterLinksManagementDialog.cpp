/*
 * Lists the links it is given in a single-selection list and unlinks the one the user selects. The
 * constructor copies the links, fills the list and binds the events; selecting a row enables the
 * Remove button, whose click goes through onRemove to removeSelected. That method unlinks in the
 * shared ParameterPool straight away, without waiting for OK. The copied list is not shortened
 * here, because the rows' item data are indexes into it.
 */
#include "gui/actions/ParameterLinksManagementDialog.h"

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace kestro {

namespace {

std::string linkOwnerName(const Parameter* p) { return p && p->getOwner() ? p->getOwner()->getName() : std::string(); }

} // namespace

// A missing owner or parameter leaves its part empty while the punctuation stays: a null source
// and a target Gain owned by Synth give ".->Synth.Gain".
wxString ParameterLinksManagementDialog::rowText(const ParameterLinkPair& link) {
    const auto& [source, target] = link;
    return wxString::FromUTF8(linkOwnerName(source) + "." + (source ? source->getName() : std::string()) + "->" +
                              linkOwnerName(target) + "." + (target ? target->getName() : std::string()));
}

ParameterLinksManagementDialog::ParameterLinksManagementDialog(wxWindow* parent, const ParameterLinkList& given)
    : ModalDialog(parent, _("Parameter links"), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, true), links(given) {
    auto* grid = new wxFlexGridSizer(1, 0, 0);
    // The sizer has one column, so row 1 is the list, under the heading in row 0; it alone takes
    // the extra height when the dialog grows.
    grid->AddGrowableRow(1);
    grid->AddGrowableCol(0);
    auto* heading = new wxStaticText(this, wxID_ANY, "Parameter Links");
    heading->SetFont(*wxSMALL_FONT);
    grid->Add(heading, 0, wxALL, 10);
    listCtrl = new wxListCtrl(this, kListId, wxDefaultPosition, wxSize(400, 100), wxLC_REPORT | wxLC_SINGLE_SEL,
                              wxDefaultValidator, "listCtrl");
    listCtrl->SetFont(*wxSMALL_FONT);
    listCtrl->InsertColumn(0, "Links", wxLIST_FORMAT_LEFT, 400);
    for (std::size_t i = 0; i < links.size(); ++i) {
        const long row = listCtrl->InsertItem(static_cast<long>(i), rowText(links[i]));
        listCtrl->SetItemData(row, static_cast<long>(i));
    }
    grid->Add(listCtrl, 1, wxEXPAND | wxLEFT | wxRIGHT, 15);
    removeButton = new wxButton(this, kRemoveId, _("Remove"));
    removeButton->Enable(false);
    grid->Add(removeButton, 0, wxALIGN_CENTER | wxALL, 5);
    grid->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    cancel->SetFont(*wxSMALL_FONT);
    auto* ok = new wxButton(this, wxID_OK, _("OK"));
    ok->SetDefault();
    row->Add(cancel, 0, wxLEFT | wxRIGHT, 6);
    row->Add(ok, 0, wxLEFT | wxRIGHT, 6);
    grid->Add(row, 0, wxALIGN_CENTER | wxALL, 10);
    SetSizerAndFit(grid);
    // The fitted size becomes the lower limit when the user resizes the dialog.
    SetMinSize(GetSize());
    Centre();
    keepBelowMenuStrip();
    listCtrl->SetFocus();
    Bind(wxEVT_LIST_ITEM_SELECTED, &ParameterLinksManagementDialog::onSelected, this, kListId);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &ParameterLinksManagementDialog::onDeselected, this, kListId);
    Bind(wxEVT_BUTTON, &ParameterLinksManagementDialog::onRemove, this, kRemoveId);
}

void ParameterLinksManagementDialog::onSelected(wxListEvent&) { removeButton->Enable(true); }

void ParameterLinksManagementDialog::onDeselected(wxListEvent&) { removeButton->Enable(false); }

void ParameterLinksManagementDialog::onRemove(wxCommandEvent&) { removeSelected(); }

void ParameterLinksManagementDialog::removeSelected() {
    const long row = listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0)
        return;
    // The row's position no longer matches the index once a row is gone. With three links,
    // deleting row 0 moves the second link up to row 0, but its item data is still 1, so links[1]
    // is the one unlinked.
    const auto index = static_cast<std::size_t>(listCtrl->GetItemData(row));
    if (index < links.size())
        ParameterPool::instance().unlinkParameters(links[index].first, links[index].second, nullptr);
    listCtrl->DeleteItem(row);
}

} // namespace kestro
