/*
 * Lists the skins about to be installed, asks for whom, and hands back a target index. The radio
 * box shows only the targets on offer, so its positions can differ from the target indexes, and a
 * private table translates between them. The caller runs the dialog modally and should read the
 * target only after wxID_OK.
 */
#include "gui/prefs/SkinInstallDialog.h"

#include "gui/controls/StaticText.h"

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statline.h>

namespace kestro {

// The buttons here are plain wxButtons, whose clicks arrive as button events.
wxBEGIN_EVENT_TABLE(SkinInstallDialog, ModalDialog)
    EVT_BUTTON(wxID_OK, SkinInstallDialog::onOK)
    EVT_BUTTON(wxID_CANCEL, SkinInstallDialog::onCancel)
wxEND_EVENT_TABLE()

SkinInstallDialog::SkinInstallDialog(wxWindow* parent, const std::vector<std::string>& names,
                                     const std::vector<std::string>& folders)
    : ModalDialog(parent, _("Skins Install"), wxDEFAULT_DIALOG_STYLE) {
    auto* grid = new wxFlexGridSizer(0, 1, 5, 5);
    grid->AddGrowableRow(0);
    grid->AddGrowableCol(0);

    wxString list = _("The following skins will be installed: ");
    for (const std::string& name : names)
        list += "\n" + wxString::FromUTF8(name);
    grid->Add(new StaticText(this, wxID_ANY, list), 1, wxALL, 5);

    // The order must match that of folders, since one index is used for both.
    const wxString labels[] = {_("Current user"), _("All users"), _("Network")};
    wxArrayString offered;
    for (int index = 0; index < 3; ++index) {
        // The size is tested first, so a list with fewer than three folders is not read past its
        // end.
        const bool known = index < static_cast<int>(folders.size()) && !folders[static_cast<std::size_t>(index)].empty();
        // Label and index are added together to keep both lists in step. With folders known for 0
        // and 2 only, the box shows "Current user" and "Network" and targets_ is {0, 2}, so
        // position 1 means target 2.
        if (index == 0 || known) {
            offered.Add(labels[index]);
            targets_.push_back(index);
        }
    }
    targetBox = new wxRadioBox(this, wxID_ANY, _("Install for"), wxDefaultPosition, wxSize(150, 100), offered, 1,
                               wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    // Entry 0 exists in every case, because index 0 is offered even without a folder.
    targetBox->SetSelection(0);
    grid->Add(targetBox, 1, wxALL, 5);
    grid->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 1,
              wxEXPAND, 0);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    for (const auto& [id, label] : {std::pair{wxID_CANCEL, _("Cancel")}, std::pair{wxID_OK, _("OK")}}) {
        auto* button = new wxButton(this, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
        button->SetFont(*wxSMALL_FONT);
        buttons->Add(button, 1, wxEXPAND | wxALL, 5);
    }
    grid->Add(buttons, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizerAndFit(grid);
    CentreOnParent(wxBOTH);
    keepBelowMenuStrip();
}

void SkinInstallDialog::onOK(wxCommandEvent&) {
    const int chosen = targetBox->GetSelection();
    // No selection gives -1, which falls back to target 0. The target is set before EndModal, as
    // the caller reads it once ShowModal returns.
    target = chosen >= 0 && chosen < static_cast<int>(targets_.size()) ? targets_[static_cast<std::size_t>(chosen)] : 0;
    EndModal(wxID_OK);
}

void SkinInstallDialog::onCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

} // namespace kestro
