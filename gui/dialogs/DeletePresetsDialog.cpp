/*
 * Collects preset indexes while the user empties rows out of the list, and changes the module only
 * in confirm. Each row carries its preset's index as item data, because row numbers shift as rows
 * go. Until confirm runs, the marks exist in deletedIndexes alone.
 */
#include "gui/dialogs/DeletePresetsDialog.h"

#include "engine/module/Vorbel.h"
#include "gui/controls/KButton.h"
#include "gui/dialogs/PresetList.h"

#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

namespace kestro {

DeletePresetsDialog::DeletePresetsDialog(wxWindow* parent, Vorbel& module)
    : PanelDialog(parent, _("Delete Presets")), module_(module) {
    list = makePresetList(panel(), kListId, module, false);
    auto* remove = new KButton(panel(), kDeleteId, _("Delete"));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(list, 0, wxALL, 5);
    row->Add(remove, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    layOut(row, true);
    Bind(wxEVT_MENU, &DeletePresetsDialog::onDelete, this, kDeleteId);
}

void DeletePresetsDialog::deleteSelected() {
    // The search starts again from -1 after each deletion, since the rows below the deleted one
    // have moved up.
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        deletedIndexes.insert(static_cast<std::int32_t>(list->GetItemData(row)));
        list->DeleteItem(row);
    }
}

// With 2 and 5 marked, 5 goes first and 2 is still the same preset; the other way round, the old 5
// would have become 4.
void DeletePresetsDialog::confirm() {
    // From the largest down, so each index still names its preset.
    for (auto it = deletedIndexes.rbegin(); it != deletedIndexes.rend(); ++it)
        module_.removePreset(static_cast<std::uint32_t>(*it));
    deletedIndexes.clear();
}

} // namespace kestro
