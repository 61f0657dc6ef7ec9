/*
 * Lets presets be reordered by dragging and marked read-only, working on the list and
 * readOnlyFlags until confirm() hands both to the module. A drag packs the selected rows into
 * text, and drop() takes such text apart and moves the rows. The link between the steps is the
 * item data, the preset's index in the bank as it stood when the dialog opened. The dialog leaves
 * the bank alone until OK, so these indices keep their meaning while rows move.
 */
#include "gui/dialogs/PresetsDialog.h"

#include "engine/module/Preset.h"
#include "engine/module/Vorbel.h"
#include "gui/controls/KButton.h"
#include "gui/dialogs/PresetList.h"
#include "gui/dialogs/PresetsDialogDropTarget.h"

#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace kestro {

namespace {
namespace presets_dialog {

// A decimal integer that is the whole text, or nothing.
bool wholeNumber(const std::string& text, std::int64_t& out) {
    // strtoll reads empty text as 0 and leaves end at the terminator, which would pass the test
    // below.
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it, so an old error would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    out = v;
    return true;
}

// A separator at the end yields no empty last part: "0,4-2,7-" splits at '-' into "0,4" and "2,7".
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at))
        parts.push_back(part);
    return parts;
}

} // namespace presets_dialog
} // namespace

PresetsDialog::PresetsDialog(wxWindow* parent, Vorbel& module)
    : PanelDialog(parent, _("Presets")), module_(module) {
    list = makePresetList(panel(), kListId, module, true);
    const std::vector<std::unique_ptr<Preset>>& presets = module.getPresets();
    // Keyed by bank index and not by row, so a flag stays with its preset wherever the row goes.
    for (std::size_t i = 0; i < presets.size(); ++i)
        readOnlyFlags[static_cast<std::int64_t>(i)] = presets[i] && presets[i]->readOnly;
    // The list takes ownership of the drop target.
    list->SetDropTarget(new PresetsDialogDropTarget(*this));
    auto* toggle = new KButton(panel(), kToggleId, _("Toggle Read-Only"));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(list, 0, wxALL, 5);
    row->Add(toggle, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    layOut(row, true);
    Bind(wxEVT_LIST_BEGIN_DRAG, &PresetsDialog::onBeginDrag, this, kListId);
    Bind(wxEVT_MENU, &PresetsDialog::onToggle, this, kToggleId);
}

std::string PresetsDialog::takeDragText() {
    std::string text;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        if (!(list->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED))
            continue;
        list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
        // Rows 0 and 2 holding presets 4 and 7 give "0,4-2,7-". The selection is cleared along the
        // way, so a second call returns nothing until rows are selected again.
        text += std::to_string(row) + "," + std::to_string(static_cast<std::int64_t>(list->GetItemData(row))) + "-";
    }
    return text;
}

void PresetsDialog::onBeginDrag(wxListEvent&) {
    const std::string text = takeDragText();
    if (text.empty())
        return;
    wxTextDataObject data(wxString::FromUTF8(text));
    wxDropSource source(data, this);
    // Returns only when the drag has ended, so the data object can live on the stack.
    source.DoDragDrop(wxDrag_AllowMove);
}

bool PresetsDialog::drop(int x, int y, const std::string& text) {
    using namespace presets_dialog;
    int flags = 0;
    const long hit = list->HitTest(wxPoint(x, y), flags);
    // A drop that hits no row counts as handled and moves nothing.
    if (hit == wxNOT_FOUND)
        return true;
    long at = hit;
    wxRect rect;
    // The row's rectangle counts the header and a pixel in report view; the
    // drop point lies in the item area.
    if (list->GetItemRect(hit, rect) && y > rect.GetTop() - rect.GetHeight() / 2 && hit + 1 < list->GetItemCount())
        at = hit + 1;
    const std::vector<std::unique_ptr<Preset>>& presets = module_.getPresets();
    for (const std::string& piece : split(text, '-')) {
        const std::vector<std::string> parts = split(piece, ',');
        std::int64_t k = 0;
        // Pieces that do not parse are passed over and the rest still move. The row number in
        // parts[0] is not used, because moving one row shifts others.
        if (parts.size() != 2 || !wholeNumber(parts[1], k))
            continue;
        // The text may name an index outside the bank or an empty slot; neither has a preset whose
        // name could be inserted.
        if (k < 0 || k >= static_cast<std::int64_t>(presets.size()) || !presets[static_cast<std::size_t>(k)])
            continue;
        // The row is looked up by its preset index, which holds after earlier pieces have moved
        // rows. Leaving the loop after the deletion keeps it from going on with shifted rows.
        for (long row = 0; row < list->GetItemCount(); ++row)
            if (static_cast<std::int64_t>(list->GetItemData(row)) == k) {
                list->DeleteItem(row);
                break;
            }
        const long placed = list->InsertItem(std::min(at, static_cast<long>(list->GetItemCount())),
                                             wxString::FromUTF8(presets[static_cast<std::size_t>(k)]->name));
        // The new row starts blank, so its mark is restored from the flags, including toggles made
        // since the dialog opened.
        const bool readOnly = readOnlyFlags[k];
        list->SetItem(placed, 1, readOnly ? "X" : "");
        list->SetItemData(placed, static_cast<long>(k));
    }
    return true;
}

void PresetsDialog::toggleReadOnly() {
    for (long row = 0; row < list->GetItemCount(); ++row) {
        if (!(list->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED))
            continue;
        const auto k = static_cast<std::int64_t>(list->GetItemData(row));
        bool& flag = readOnlyFlags[k];
        // The cell is written from the old flag, before the flip: a false flag puts "X" in the
        // column and then becomes true.
        list->SetItem(row, 1, flag ? "" : "X");
        flag = !flag;
    }
}

std::vector<std::int64_t> PresetsDialog::order() const {
    std::vector<std::int64_t> out;
    // Position is the new place and value the old index: 2, 0, 1 puts the former third preset
    // first.
    for (long row = 0; row < list->GetItemCount(); ++row)
        out.push_back(static_cast<std::int64_t>(list->GetItemData(row)));
    return out;
}

void PresetsDialog::confirm() {
    // The flags go along under the old indices, the same numbering order() returns. An empty list
    // leaves the module untouched.
    if (list->GetItemCount() > 0)
        module_.reorderPresets(order(), readOnlyFlags);
}

} // namespace kestro
