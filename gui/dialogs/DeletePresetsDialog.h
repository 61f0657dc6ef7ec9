#pragma once

#include "gui/dialogs/PanelDialog.h"

#include <cstdint>
#include <set>

class wxListCtrl;

namespace kestro {

class Vorbel;

// Removes several of a module's presets at once: Delete takes the selected
// rows out of the list, OK removes their presets from the largest index
// down, Cancel removes none. GUI thread, modal.
class DeletePresetsDialog : public PanelDialog {
public:
    enum Ids : int { kListId = 10000, kDeleteId = 10001 };

    DeletePresetsDialog(wxWindow* parent, Vorbel& module);

    void deleteSelected();
    void confirm() override;

    wxListCtrl* list = nullptr;
    std::set<std::int32_t> deletedIndexes;

private:
    void onDelete(wxCommandEvent&) { deleteSelected(); }

    Vorbel& module_;
};

} // namespace kestro
