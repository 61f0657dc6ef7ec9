#include "gui/dialogs/DeletePresetsDialog.h"

#include "engine/module/Preset.h"
#include "engine/module/Vorbel.h"
#include "gui/controls/KButton.h"
#include "gui/skin/SkinLook.h"

#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>

namespace kestro {

DeletePresetsDialog::DeletePresetsDialog(wxWindow* parent, Vorbel& module)
    : ModalDialog(parent, _("Delete Presets"), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX), module_(module) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel);
    list = new wxListCtrl(panel, kListId, wxDefaultPosition, wxSize(350, 300), wxLC_REPORT, wxDefaultValidator,
                          "listCtrl");
    list->SetFont(*wxSMALL_FONT);
    list->InsertColumn(0, _("Preset Name"), wxLIST_FORMAT_LEFT, 120);
    const std::vector<std::unique_ptr<Preset>>& presets = module.getPresets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const long row = list->InsertItem(static_cast<long>(i), wxString::FromUTF8(presets[i] ? presets[i]->name : ""));
        list->SetItemData(row, static_cast<long>(i));
    }
    auto* remove = new KButton(panel, kDeleteId, _("Delete"));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(list, 0, wxALL, 5);
    row->Add(remove, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new KButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
    buttons->Add(new KButton(panel, wxID_OK, _("OK")), 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 0);
    column->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 0,
                wxEXPAND | wxLEFT | wxRIGHT, 5);
    column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
    panel->SetSizer(column);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(outer);
    CentreOnParent();
    keepBelowMenuStrip();
    Bind(wxEVT_MENU, &DeletePresetsDialog::onCommand, this, kDeleteId);
    Bind(wxEVT_MENU, &DeletePresetsDialog::onCommand, this, wxID_OK);
    Bind(wxEVT_MENU, &DeletePresetsDialog::onCommand, this, wxID_CANCEL);
}

void DeletePresetsDialog::deleteSelected() {
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        deletedIndexes.insert(static_cast<std::int32_t>(list->GetItemData(row)));
        list->DeleteItem(row);
    }
}

void DeletePresetsDialog::confirm() {
    // From the largest down, so each index still names its preset.
    for (auto it = deletedIndexes.rbegin(); it != deletedIndexes.rend(); ++it)
        module_.removePreset(static_cast<std::uint32_t>(*it));
    deletedIndexes.clear();
}

void DeletePresetsDialog::onCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kDeleteId:
        deleteSelected();
        break;
    case wxID_OK:
        confirm();
        EndModal(wxID_OK);
        break;
    case wxID_CANCEL:
        EndModal(wxID_CANCEL);
        break;
    default:
        break;
    }
}

} // namespace kestro
