/*
 * Runs the window around a hosted VST3 plug-in's view. The constructor builds the bars first, then
 * the panel the view attaches to, then the preset menu; later changes arrive as queued parameter
 * ids handled on idle. Bar events go the other way, into module parameters, preset files or the
 * sync source. Each way of ending the window goes through detach, which cuts the links to the
 * module once while it still exists.
 */
#include "gui/vst3/VST3GUI.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/skin/SkinLook.h"
#include "hosting/vst3/VorbelVST3.h"
#include "platform/toolkit/GtkNativeWindow.h"

#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <vector>

namespace kestro {

VST3GUI::VST3GUI(VorbelVST3& module, wxWindow* parent, const wxString& title, const wxSize& viewSize, long style)
    : PluginWindowFrame(module, parent, title, viewSize, style, "VVST3G"), vst3_(module), sync_(module) {
    Bind(wxEVT_CLOSE_WINDOW, &VST3GUI::onClose, this, kFrameId);
    buildBars();
    sync_.listen();
    SetSizer(sizer_);
    // Not in the sizer: the plug-in's view decides its size.
    const wxSize size(viewSize.GetWidth() > 0 ? viewSize.GetWidth() : 500,
                      viewSize.GetHeight() > 0 ? viewSize.GetHeight() : 500);
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, kViewTop), size, wxBORDER_NONE, "panel");
    // Fits the frame around the new panel, which therefore has to exist by now.
    setEditorSize(size.GetWidth(), size.GetHeight());
    rebuildPresetMenu();
    placeAt(module.getWindowGeometry());
    shown = false;
}

VST3GUI::~VST3GUI() {
    // Taken down by the toolkit (its clean-up deletes every top-level
    // window): the module forgets it and takes its view down.
    if (!destroying_) {
        // Set before editorClosed so that a destroy coming back from the module finds the window
        // already on its way out.
        destroying_ = true;
        detach();
        vst3_.editorClosed();
    }
}

void VST3GUI::detach() {
    // The module may be gone by the time the toolkit deletes the window.
    if (detached_)
        return;
    detached_ = true;
    sync_.stopListening();
    endLearn();
}

void VST3GUI::destroy() {
    // First, because the base class only starts the destruction and the window can outlive the
    // module.
    detach();
    PluginWindowFrame::destroy();
}

void VST3GUI::buildBars() {
    bar1_ = addBar(kBar1Id);
    presets_ = new KPullUpButton(bar1_, kPresetsId, wxSize(150, 22), wxEmptyString);
    bar1_->addTool(presets_);
    // Presets are files named when saved: nothing to rename here.
    addPresetTools(bar1_)->Enable(false);

    bar2_ = addBar(kBar2Id);
    addModuleTools(bar2_);
    sync_.build(bar2_, kSyncId);
    // The sync choice starts disabled when nothing is offered; refreshParameter enables it once
    // the parameter becomes editable.
    if (!sync_.offered()) {
        sync_.choice()->Enable(false);
        sync_.label()->Enable(false);
    }
    // Preset items arrive as menu events with ids from 1000 to 8999, bound on the frame and not on
    // a bar.
    Bind(wxEVT_MENU, &VST3GUI::onPresetItem, this, kFirstPresetItem, kLastPresetItem);
    for (KToolBar* bar : {bar1_, bar2_}) {
        bar->Bind(wxEVT_COMMAND_MENU_SELECTED, &VST3GUI::onTool, this);
        bar->Bind(wxEVT_COMMAND_CHOICE_SELECTED, &VST3GUI::onChoice, this);
    }
}

// Hands out the X window id itself in the form of a pointer; it must not be dereferenced.
void* VST3GUI::nativeView() { return reinterpret_cast<void*>(nativeXWindowOf(panel_->GetHandle())); }

void VST3GUI::setEditorSize(int width, int height) {
    // The flag stops a resize that is triggered by the calls below from starting another one.
    if (resizing_ || width <= 0 || height <= 0)
        return;
    resizing_ = true;
    panel_->SetSize(0, kViewTop, width, height);
    // For a view of 400 x 300 the panel covers y 50 to 350 and the client area is 370 high,
    // leaving 20 pixels below the panel. The width is 400 or that of the bars, whichever is
    // larger.
    SetClientSize(std::max(width, barsWidth()), height + kBarsHeight);
    Layout();
    resizing_ = false;
}

void VST3GUI::refreshParameter(std::int32_t id, Parameter* p) {
    std::int32_t value = 0;
    // Handled before the value is read, since the selection comes from sync_ and is refreshed even
    // without a parameter.
    if (id == ParamSyncSource) {
        if (p && p->isEditable() && !sync_.choice()->IsEnabled()) {
            sync_.choice()->Enable(true);
            sync_.label()->Enable(true);
        }
        sync_.selectCurrent();
        return;
    }
    if (!p || !p->getValue(value))
        return;
    if (id == ParamMode && value >= 0 && value < static_cast<std::int32_t>(mode_->GetCount()))
        mode_->SetSelection(value);
    else if (id == ParamPresetNumber)
        rebuildPresetMenu();
}

void VST3GUI::OnIdle(double elapsedMs) {
    PluginWindowFrame::OnIdle(elapsedMs);
    stepLearn();
    // Comes last, so that a status deferred during the two calls above is already waiting.
    showDeferredStatus();
}
wxMenu* VST3GUI::folderMenu(const std::string& folder) {
    // Ends the recursion: the empty path must already be in folders_, as rebuildPresetMenu
    // ensures, or the lookup would never stop. For "Bass/Deep" the parent "Bass" is made first,
    // under the top menu, and "Deep" is then hung into it.
    if (auto it = folders_.find(folder); it != folders_.end())
        return it->second;
    const auto slash = folder.rfind('/');
    wxMenu* parent = folderMenu(slash == std::string::npos ? std::string() : folder.substr(0, slash));
    auto* menu = new wxMenu();
    // The parent menu owns the sub-menu from here on; folders_ holds plain pointers for lookup.
    parent->AppendSubMenu(menu, wxString::FromUTF8(slash == std::string::npos ? folder : folder.substr(slash + 1)));
    folders_[folder] = menu;
    return menu;
}

void VST3GUI::rebuildPresetMenu() {
    std::int32_t current = -1;
    if (Parameter* preset = module_.getParameter(ParamPresetNumber))
        preset->getValue(current);
    // By display path: folders gather their presets.
    std::map<std::string, std::int32_t> byPath;
    // Turns number-to-path into path-to-number so that the menu comes out sorted by path. If two
    // presets share a path, the one visited last stays.
    for (const auto& [number, text] : vst3_.presetDisplayNames())
        byPath[text] = number;
    folders_.clear();
    menu_ = new wxMenu();
    folders_[std::string()] = menu_;
    for (const auto& [path, number] : byPath) {
        // Item ids end at 8999, so 7999 is the highest preset number that can be listed.
        if (number > kLastPresetItem - kFirstPresetItem)
            continue;
        const auto slash = path.rfind('/');
        wxMenu* menu = folderMenu(slash == std::string::npos ? std::string() : path.substr(0, slash));
        std::string label = slash == std::string::npos ? path : path.substr(slash + 1);
        // A leading "&" shows literally.
        if (!label.empty() && label[0] == '&')
            label = "&" + label;
        menu->Append(kFirstPresetItem + number, wxString::FromUTF8(label));
        if (number == current)
            presets_->setLabel(wxString::FromUTF8(label));
    }
    // The old menu goes only when its replacement is complete, and takes its sub-menus with it.
    delete presets_->menu;
    presets_->menu = menu_;
    menu_ = nullptr;
    presets_->Enable(!byPath.empty());
}

void VST3GUI::onPresetItem(wxCommandEvent& event) {
    Parameter* preset = module_.getParameter(ParamPresetNumber);
    if (!preset)
        return;
    // The reverse of the id given in rebuildPresetMenu: item 1005 is preset 5.
    const std::int32_t number = event.GetId() - kFirstPresetItem;
    module_.setParameter(preset, number);
    changed(preset);
    rebuildPresetMenu();
}
void VST3GUI::onChoice(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == kSyncId) {
        chooseSync(event.GetSelection());
        return;
    }
    if (!chooseParameter(event))
        event.Skip();
}
void VST3GUI::onTool(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kLoadId: {
        std::string folder;
        vst3_.presetFolder(0, folder);
        wxFileDialog dialog(this, _("Select a file"), wxString::FromUTF8(folder), wxEmptyString,
                            "VST3 presets (*.vstpreset)|*.vstpreset", wxFD_OPEN, wxDefaultPosition, wxDefaultSize,
                            "filedlg");
        if (dialog.ShowModal() == wxID_OK)
            vst3_.loadPresetFile(std::string(dialog.GetPath().utf8_str()));
        return;
    }
    case kSaveId: {
        // An enabled button means presets exist, so its label serves as the proposed name.
        const wxString proposed = presets_->IsEnabled() ? presets_->GetLabel() : wxString(_("New Preset"));
        SelectedTextEntryDialog dialog(this, _("Preset Name"), _("Save VST3 Preset"), proposed);
        if (dialog.ShowModal() != wxID_OK || dialog.value.empty())
            return;
        // Only a successful save changes the list, so only then is the menu rebuilt.
        if (vst3_.savePreset(std::string(dialog.value.utf8_str())))
            rebuildPresetMenu();
        return;
    }
    case kRenamePresetId: return;
    default:
        if (!commonTool(event.GetId()))
            event.Skip();
        return;
    }
}

void VST3GUI::onClose(wxCloseEvent&) { closeByUser(); }

void VST3GUI::leaveModule() {
    // The links are cut before editorClosed, after which the module may not be there to call.
    detach();
    // The module takes the view down while the panel still exists.
    vst3_.editorClosed();
}

// --- parameters this window changes -------------------------------------------------------------

void VST3GUI::changed(Parameter* parameter) { changedAndLearned(parameter); }

bool VST3GUI::restoreGeometry(const Geometry& g) { return restoreFrame(g); }

// --- MIDI learn -----------------------------------------------------------------------------------

void VST3GUI::followEdits(bool on) {
    if (on) {
        // The listener captures this window, so it has to be removed with followEdits(false)
        // before the window is gone.
        vst3_.setEditListener([this](Parameter* p) { learnParameter(p); });
        return;
    }
    vst3_.setEditListener(nullptr);
    deferStatus(std::string());
}

// --- sync source ----------------------------------------------------------------------------------

void VST3GUI::chooseSync(int index) { sync_.choose(index); }

std::vector<std::string> VST3GUI::syncLabels() const { return sync_.labels(); }

int VST3GUI::syncSelection() const { return sync_.choice()->GetSelection(); }

bool VST3GUI::syncEnabled() const { return sync_.choice()->IsEnabled(); }

} // namespace kestro
