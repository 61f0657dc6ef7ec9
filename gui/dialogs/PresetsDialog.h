#pragma once

#include "gui/dialogs/PanelDialog.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class wxListCtrl;
class wxListEvent;

namespace kestro {

class Vorbel;

// Orders a module's presets by dragging rows within the list and toggles
// their read-only flags; OK hands the order and the flags to the module in
// one call, Cancel changes nothing. A row's item data is the preset's index
// when the dialog was built. GUI thread, modal.
class PresetsDialog : public PanelDialog {
public:
    enum Ids : int { kListId = 10000, kToggleId = 10001 };

    PresetsDialog(wxWindow* parent, Vorbel& module);

    // The drag text of the selected rows, ascending: "row,index-" each; the
    // rows are deselected.
    std::string takeDragText();
    // A drop of text at a point of the list's item area (the drop target's
    // part); true: accepted.
    bool drop(int x, int y, const std::string& text);
    void toggleReadOnly();
    // OK's part: the rows' indexes top to bottom and the flags to the module.
    void confirm() override;

    // The rows' preset indexes, top to bottom.
    std::vector<std::int64_t> order() const;

    wxListCtrl* list = nullptr;
    std::map<std::int64_t, bool> readOnlyFlags;

private:
    void onBeginDrag(wxListEvent& event);
    void onToggle(wxCommandEvent&) { toggleReadOnly(); }

    Vorbel& module_;
};

} // namespace kestro
