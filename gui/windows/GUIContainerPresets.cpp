// The "Presets" menu of a module's window: adding, copying, removing and
// renaming presets, and preset files.

#include "engine/files/MessageBox.h"
#include "engine/module/PresetFiles.h"
#include "engine/module/PresetLimit.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/dialogs/DeletePresetsDialog.h"
#include "gui/dialogs/PresetsDialog.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/windows/GUIContainer.h"
#include "plugin/app/AppSupportFolders.h"

#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/menu.h>

#include <vector>

namespace kestro {

namespace gui_container_presets {

// The function-local static holds the program's one chooser; while it is empty, the real file
// dialogs are used.
GUIContainer::FileChooser& fileChooser() {
    static GUIContainer::FileChooser chooser;
    return chooser;
}

constexpr int kDefaultPresetCount = 16;

} // namespace gui_container_presets

using namespace gui_container_presets;

void GUIContainer::setFileChooserForTests(FileChooser chooser) { fileChooser() = std::move(chooser); }

// Uses the first of the three folders asked for. The presets folder is looked for but not created.
std::string GUIContainer::presetsFolder() {
    std::vector<std::string> folders(3);
    AppSupportFolders::getAppSupportFolder(folders, 0);
    if (folders[0].empty())
        return std::string();
    const std::string folder = folders[0] + "/presets";
    return wxDirExists(wxString::FromUTF8(folder)) ? folder : std::string();
}

// Needs firstBar_, and must run before the first rebuildPresetList. presetsMenu_ is kept for
// enabling the items later.
void GUIContainer::buildPresetsMenu() {
    auto* menu = new wxMenu;
    menu->Append(kPresetRename, _("Rename"));
    menu->AppendSeparator();
    menu->Append(kPresetAdd, _("Add"));
    menu->Append(kPresetAddN, _("Add N"));
    menu->Append(kPresetAddCopy, _("Add Copy"));
    menu->Append(kPresetAddCopyReadOnly, _("Add Copy (read-only)"));
    menu->Append(kPresetAddNCopies, _("Add N copies"));
    menu->AppendSeparator();
    menu->Append(kPresetRemove, _("Remove"));
    menu->AppendSeparator();
    menu->Append(kPresetLoad, _("Load"));
    menu->Append(kPresetSave, _("Save"));
    menu->AppendSeparator();
    menu->Append(kPresetOrganize, _("Organize"));
    menu->Append(kPresetRemoveMultiple, _("Remove multiple"));
    presetsMenu_ = menu;
    firstBar_->addTool(new KPullUpButton(firstBar_, wxID_ANY, _("Presets"), menu));
}

// The Add items and Load are not touched, because an empty bank needs them to get its first
// preset. The list is greyed with the rest, and selectedPreset relies on that.
void GUIContainer::enablePresetItems(bool enabled) {
    if (!presetsMenu_)
        return;
    for (int id : {kPresetRename, kPresetRemove, kPresetSave})
        presetsMenu_->Enable(id, enabled);
    for (int id : {kPresetOrganize, kPresetRemoveMultiple})
        presetsMenu_->Enable(id, enabled);
    if (presets_)
        presets_->Enable(enabled);
}

void GUIContainer::appendPreset(std::uint32_t index) {
    std::vector<std::unique_ptr<Preset>>& all = module_.getPresets();
    if (presets_ && index < all.size() && all[index])
        presets_->Append(wxString::FromUTF8(all[index]->name));
}

// A negative index is ignored, so addPresets can pass -1 when it added nothing. The list selects
// only an entry it already has, so new names must be appended before this is called.
void GUIContainer::makePresetCurrent(std::int32_t index) {
    Parameter* number = module_.getParameter(ParamPresetNumber);
    if (!number || index < 0)
        return;
    module_.setParameter(number, index);
    module_.fireParameterUpdate(number, true);
    if (presets_ && index < static_cast<std::int32_t>(presets_->GetCount()))
        presets_->SetSelection(index);
}

// Gives -1 for no list, a greyed list or no selection, so callers need just one test.
int GUIContainer::selectedPreset() const {
    if (!presets_ || !presets_->IsThisEnabled() || !presets_->IsEnabled())
        return -1;
    return presets_->GetSelection();
}

void GUIContainer::addPresets(int count, bool copies, bool readOnly, bool askCount) {
    if (askCount) {
        SelectedIntegerEntryDialog dialog(_("Add Presets"), _("Number of presets"));
        dialog.value = kDefaultPresetCount;
        if (dialog.ShowModal() != wxID_OK)
            return;
        count = dialog.value;
    }
    if (count <= 0)
        return;
    // Read before the loop, as the first preset added to an empty bank enables the list.
    const int source = selectedPreset();
    std::int32_t first = -1;
    // The limit is asked about before each preset, so a refusal midway keeps those already added.
    for (int n = 0; n < count && !refusePresetAdd(module_); ++n) {
        // The result less one is taken as the new entry's index: 4 gives entry 3. A result of 0 or
        // less ends the loop.
        const std::int32_t k = module_.addPreset(readOnly, true) - 1;
        if (k < 0)
            break;
        if (first < 0)
            first = k;
        const auto added = static_cast<std::uint32_t>(k);
        // Plain additions are reset. Copies take the selected preset's contents, and with none
        // selected they stay as addPreset made them.
        if (!copies)
            module_.resetPreset(added);
        else if (source != -1)
            module_.copyPreset(static_cast<std::uint32_t>(source), added);
        // Index 0 means the bank was empty until now, so its menu items were greyed.
        if (k == 0)
            enablePresetItems(true);
        appendPreset(added);
    }
    // The first new preset becomes current, not the last: after adding entries 3 to 18, entry 3 is
    // selected.
    makePresetCurrent(first);
    if (firstBar_)
        firstBar_->Layout();
}

void GUIContainer::removeSelectedPreset() {
    // Nothing selected: no preset to remove (never entry -1).
    const int selected = selectedPreset();
    if (selected < 0)
        return;
    module_.removePreset(static_cast<std::uint32_t>(selected));
    const auto left = static_cast<int>(module_.getPresets().size());
    // The preset before the removed one takes over: 3 after removing 4, and the new 0 after
    // removing 0. This comes before rebuildPresetList, which selects what ParamPresetNumber then
    // says.
    if (left > 0)
        makePresetCurrent(std::max(0, selected - 1));
    rebuildPresetList();
}

void GUIContainer::renameSelectedPreset() {
    const int selected = selectedPreset();
    if (selected < 0)
        return;
    // presets_ cannot be null here, since selectedPreset returned an index.
    RenameDialog dialog(this, presets_->GetString(static_cast<unsigned>(selected)));
    if (dialog.ShowModal() != wxID_OK || dialog.value.empty())
        return;
    presets_->SetString(static_cast<unsigned>(selected), dialog.value);
    presets_->SetSelection(selected);
    module_.renamePreset(static_cast<std::uint32_t>(selected), dialog.value.ToStdString(wxConvUTF8));
}

bool GUIContainer::choosePresetFile(bool save, std::string& path) {
    const std::string folder = presetsFolder();
    const std::string name = save ? module_.getTypeId() + ".vprs" : std::string();
    // An installed chooser answers in place of the dialog; path counts only when it returns true.
    if (fileChooser())
        return fileChooser()(save, folder, name, path);
    const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxFileDialog dialog(this, _("Select a file"), wxString::FromUTF8(folder), wxString::FromUTF8(name),
                        "Vorbel Presets files (*.vprs)|*.vprs", style, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    path = dialog.GetPath().ToStdString(wxConvUTF8);
    return !path.empty();
}

void GUIContainer::loadPresets() {
    std::string path;
    if (!choosePresetFile(false, path))
        return;
    PresetFiles& files = PresetFiles::get();
    // A file of another module type leaves the bank as it is.
    if (!files.presetsBelongsToVorbel(module_, path)) {
        showMessage("Presets are not for this type of vorbel", kMessageError);
        return;
    }
    // The old bank is dropped only now: a cancelled dialog or a file of another type has already
    // returned.
    module_.clearPresets();
    files.loadPresetsFromFile(module_, path);
    if (presets_)
        presets_->Clear();
    const std::size_t loaded = module_.getPresets().size();
    for (std::size_t k = 0; k < loaded; ++k)
        appendPreset(static_cast<std::uint32_t>(k));
    // The list is filled before makePresetCurrent, which selects only entries that exist. With no
    // presets loaded this is skipped and the list ends up greyed.
    if (loaded > 0) {
        module_.loadState();
        makePresetCurrent(0);
    }
    enablePresetItems(loaded > 0);
    if (firstBar_)
        firstBar_->Layout();
}

void GUIContainer::savePresets() {
    std::string path;
    if (!choosePresetFile(true, path))
        return;
    // Comes after the dialog, so cancelling does not touch the module, and before the presets are
    // written to the file.
    module_.saveState();
    PresetFiles::get().savePresetsToFile(module_, path);
}

// True means the id belongs to this menu, even if the user cancelled, and onTool then stops.
bool GUIContainer::presetCommand(int id) {
    switch (id) {
    case kPresetRename: renameSelectedPreset(); return true;
    case kPresetAdd: addPresets(1, false, false, false); return true;
    // The 0 is replaced by the number entered in the dialog.
    case kPresetAddN: addPresets(0, false, false, true); return true;
    case kPresetAddCopy: addPresets(1, true, false, false); return true;
    case kPresetAddCopyReadOnly: addPresets(1, true, true, false); return true;
    case kPresetAddNCopies: addPresets(0, true, false, true); return true;
    case kPresetRemove: removeSelectedPreset(); return true;
    case kPresetLoad: loadPresets(); return true;
    case kPresetSave: savePresets(); return true;
    case kPresetOrganize: {
        PresetsDialog dialog(this, module_);
        // The names in the new order.
        if (dialog.ShowModal() == wxID_OK)
            rebuildPresetList();
        return true;
    }
    case kPresetRemoveMultiple: {
        const std::size_t before = module_.getPresets().size();
        DeletePresetsDialog dialog(this, module_);
        dialog.ShowModal();
        // The dialog's result is not used: comparing the bank's size before and after shows
        // whether presets were removed.
        if (module_.getPresets().size() != before) {
            rebuildPresetList();
            enablePresetItems(!module_.getPresets().empty());
        }
        return true;
    }
    default: return false;
    }
}

} // namespace kestro
