/*
 * Fills a list control with a module's presets. The item data ties a row to its preset, so a
 * dialog may move rows and still find the preset behind each; the parent window owns the returned
 * list.
 */
#include "gui/dialogs/PresetList.h"

#include "engine/module/Preset.h"
#include "engine/module/Vorbel.h"

#include <wx/intl.h>
#include <wx/listctrl.h>

namespace kestro {

wxListCtrl* makePresetList(wxWindow* parent, wxWindowID id, Vorbel& module, bool readOnlyColumn) {
    auto* list =
        new wxListCtrl(parent, id, wxDefaultPosition, wxSize(350, 300), wxLC_REPORT, wxDefaultValidator, "listCtrl");
    list->SetFont(*wxSMALL_FONT);
    list->InsertColumn(0, _("Preset Name"), wxLIST_FORMAT_LEFT, 120);
    if (readOnlyColumn)
        list->InsertColumn(1, _("Read Only"), wxLIST_FORMAT_LEFT, 120);
    const std::vector<std::unique_ptr<Preset>>& presets = module.getPresets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        // An empty slot still gets a row, with a blank name, so that row numbers and bank indices
        // agree at the start.
        const long row = list->InsertItem(static_cast<long>(i), wxString::FromUTF8(presets[i] ? presets[i]->name : ""));
        if (readOnlyColumn)
            list->SetItem(row, 1, presets[i] && presets[i]->readOnly ? "X" : "");
        list->SetItemData(row, static_cast<long>(i));
    }
    return list;
}

} // namespace kestro
