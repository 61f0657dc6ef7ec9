/*
 * Runs the window around a hosted Audio Unit's editor. The constructor builds the two bars, then
 * embeds the unit's own view or falls back to a generic panel, and sizes the frame to fit. User
 * choices in the bars go out to the module, while the module's changes come back through
 * refreshParameter and the preset methods, which only update the display. The idle tick polls the
 * view's size, since the view lives in its own window. Each way of closing goes through detach and
 * closes the view, and both steps can be repeated without harm.
 */
#include "gui/au/AUGUI.h"

#include "gui/au/ResizeWindowKeepingTop.h"

#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/windows/GenericPanel.h"
#include "hosting/au/VorbelAU.h"
#include "platform/au/FourCC.h"
#include "platform/log/TraceLog.h"

#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <memory>

namespace kestro {

namespace {
namespace augui {

// The menu markers out of a label: a doubled '&' stands for one.
std::string withoutMarkers(const wxString& label) { return std::string(wxMenuItem::GetLabelText(label).utf8_str()); }

} // namespace augui
} // namespace

// The order matters: embedView ends in setEditorSize, which needs both the bars' width and panel_,
// so bars and panel are made first. The frame is placed after it has its size, and the geometry
// stored last is what the toolkit really gave, not what was asked for.
AUGUI::AUGUI(VorbelAU& module, wxWindow* parent, const wxString& title, long style)
    : PluginWindowFrame(module, parent, title, wxSize(100, 100), style, "VAUG2"), au_(module), sync_(module) {
    SetName("frame");
    Bind(wxEVT_CLOSE_WINDOW, &AUGUI::onClose, this, kFrameId);
    buildBars();
    sync_.listen();
    SetSizer(sizer_);
    Fit();
    // Not in the sizer: the view decides its size.
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, kViewTop), wxSize(500, 500), wxTAB_TRAVERSAL | wxBORDER_NONE,
                         "panel");
    // Presets stay disabled until enablePresets is called; Rename and Load wait for
    // enablePresetTools.
    presets_->Enable(false);
    FindWindow(kRenamePresetId)->Enable(false);
    FindWindow(kLoadId)->Enable(false);
    embedView();
    placeAt(module.getWindowGeometry());
    VorbelGUI::geometry = Geometry{static_cast<float>(GetPosition().x), static_cast<float>(GetPosition().y),
                        static_cast<float>(GetSize().GetWidth()), static_cast<float>(GetSize().GetHeight())};
    shown = false;
}

// The view is closed in either case. If destroying_ is already set, nothing more happens;
// otherwise the place is saved while the frame still has it, and the module is told last.
AUGUI::~AUGUI() {
    view_.close();
    if (!destroying_) {
        destroying_ = true;
        rememberPlace();
        detach();
        au_.editorClosed();
    }
}

// Reached from destroy, leaveModule and the destructor, so detached_ turns a second call into a
// no-op. It cuts what could still call into this window: the sync listener, the idle listener and
// a running MIDI learn.
void AUGUI::detach() {
    if (detached_)
        return;
    detached_ = true;
    sync_.stopListening();
    if (VorbelContext* context = module_.getContext())
        context->removeGuiIdleListener(this);
    endLearn();
    // Deleting the root menu also deletes the submenus appended to it. The pointer is cleared
    // because selectPreset and choosePreset test it before looking up an item.
    delete presets_->menu;
    presets_->menu = nullptr;
}

// True only if a view was open and has now been closed.
bool AUGUI::releaseView() {
    if (!view_.isOpen())
        return false;
    view_.close();
    return true;
}

void AUGUI::destroy() {
    detach();
    view_.close();
    PluginWindowFrame::destroy();
}

// A missing unit or a failed open leads to the generic panel. The view's close request calls
// Close(), so it arrives in onClose like a click on the frame's own close button.
void AUGUI::embedView() {
    std::string why;
    if (au_.unit() && view_.open(au_.unit(), [this] { Close(); }, why)) {
        followView();
        return;
    }
    // This test only decides whether the failure is logged; the generic panel is made either way.
    if (au_.componentType() == au::fourCC("aupn") && au_.componentManufacturer() == au::fourCC("appl"))
        TraceLog::error("AUPannerView failed, switching back to generic");
    generic_ = new GenericPanel(module_, panel_);
    const wxSize best = generic_->GetBestSize();
    // At least 200 x 60: a best size of 120 x 400 becomes 200 x 400.
    const int width = std::max(best.GetWidth(), 200), height = std::max(best.GetHeight(), 60);
    generic_->SetSize(0, 0, width, height);
    setEditorSize(width, height);
}

// Called on each idle tick, so it must cost little when nothing changed: only a new width or
// height leads to a resize, and a view that merely moved does not. Without an open view,
// geometry() fails and the generic panel keeps its size.
void AUGUI::followView() {
    au::AUViewGeometry g{};
    if (!view_.geometry(g))
        return;
    if (g.width == viewGeometry_.width && g.height == viewGeometry_.height)
        return;
    viewGeometry_ = g;
    setEditorSize(g.width, g.height);
}

void AUGUI::buildBars() {
    bar1_ = addBar(kBar1Id);
    presets_ = new KPullUpButton(bar1_, kPresetsId, wxSize(150, 22), wxEmptyString);
    bar1_->addTool(presets_);
    addPresetTools(bar1_);

    bar2_ = addBar(kBar2Id);
    addModuleTools(bar2_);
    sync_.build(bar2_, kSyncId);
    // The sync controls are built even when not offered, so that refreshParameter can show them
    // later if the parameter becomes editable.
    if (!sync_.offered()) {
        sync_.choice()->Hide();
        sync_.label()->Hide();
    }
    Bind(wxEVT_MENU, &AUGUI::onPresetItem, this, kFirstPresetItem, kLastPresetItem);
    for (KToolBar* bar : {bar1_, bar2_}) {
        bar->Bind(wxEVT_COMMAND_MENU_SELECTED, &AUGUI::onTool, this);
        bar->Bind(wxEVT_COMMAND_CHOICE_SELECTED, &AUGUI::onChoice, this);
    }
}

// Sizes are those of the view, without the bars. Resizing the frame may lead back here, and
// resizing_ stops that. Example: a 300 x 200 view under bars 480 wide gives a client area of 480 x
// 270, and the panel is then widened to 480 x 200.
void AUGUI::setEditorSize(int width, int height) {
    if (resizing_ || width <= 0 || height <= 0)
        return;
    resizing_ = true;
    panel_->SetSize(0, kViewTop, width, height);
    // Never narrower than the bars.
    resizeWindowKeepingTop(this, std::max(width, barsWidth()), height + kBarsHeight);
    // A frame that cannot get as small as the view (its bars are wider)
    // gives the panel what it has.
    const wxSize client = GetClientSize();
    panel_->SetSize(0, kViewTop, std::max(width, client.GetWidth()), std::max(height, client.GetHeight() - kBarsHeight));
    resizing_ = false;
}

Geometry AUGUI::geometry() {
    const wxRect r = GetScreenRect();
    return Geometry{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                    static_cast<float>(r.height)};
}

bool AUGUI::restoreGeometry(const Geometry& g) { return restoreFrame(g); }

// --- presets ----------------------------------------------------------------------------------

void AUGUI::setPresetList(const std::map<std::string, std::int32_t>& presets) {
    presetList_.clear();
    // The first entry in the map's order, which is by name and not by number, becomes the current
    // preset: with A = 5 and B = 2 it is 5. An empty list leaves currentPreset_ as it was.
    firstPresetPending_ = true;
    for (const auto& [name, number] : presets) {
        if (!presetList_.emplace(name, number).second)
            continue;
        if (firstPresetPending_) {
            currentPreset_ = number;
            firstPresetPending_ = false;
        }
    }
}

// Finds or makes the menu for an item, adding missing folders from the top down. For "A/B/name"
// the folder is "A/B"; the call for that path looks for "A", whose own call has no slash and so
// appends menu A to the root. Back at the first level, B is appended to A and stored under "A/B".
// The root must already be stored under the empty key.
wxMenu* AUGUI::presetSubmenu(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        if (auto it = presetSubmenus_.find(path); it != presetSubmenus_.end())
            return it->second;
        auto* menu = new wxMenu();
        presetSubmenus_[std::string()]->Append(kTopFolderItem, wxString::FromUTF8(path), menu);
        presetSubmenus_[path] = menu;
        return menu;
    }
    const std::string folder = path.substr(0, slash);
    if (auto it = presetSubmenus_.find(folder); it != presetSubmenus_.end())
        return it->second;
    wxMenu* parent = presetSubmenu(folder);
    // A folder without a slash was just made by the recursive call, so parent is already the menu
    // wanted; going on would nest a second one of the same name.
    if (folder.find('/') == std::string::npos)
        return parent;
    auto* menu = new wxMenu();
    parent->Append(kFolderItem, wxString::FromUTF8(folder.substr(folder.rfind('/') + 1)), menu);
    presetSubmenus_[folder] = menu;
    return menu;
}

void AUGUI::rebuildPresetMenu() {
    presets_->menu = nullptr;
    presetSubmenus_.clear();
    auto* root = new wxMenu();
    presetSubmenus_[std::string()] = root;
    std::unique_ptr<wxMenu> old;
    for (const auto& [name, number] : presetList_) {
        // The menu id is kFirstPresetItem + number, so only 0 to 7999 fit the range bound to
        // onPresetItem; other presets get no item.
        if (number < 0 || number > kLastPresetItem - kFirstPresetItem)
            continue;
        const auto slash = name.rfind('/');
        const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
        wxMenu* parent = slash == std::string::npos ? root : presetSubmenu(name);
        std::string label = leaf;
        // One '&' shows as itself; "&&" and a lone "&" are left as they are.
        if (leaf.size() >= 2 && leaf[0] == '&' && leaf[1] != '&')
            label = "&" + leaf;
        parent->Append(kFirstPresetItem + number, wxString::FromUTF8(label), wxEmptyString);
        if (number == currentPreset_)
            presets_->setLabel(wxString::FromUTF8(leaf));
    }
    presets_->menu = root;
}

wxMenu* AUGUI::presetMenu() const { return presets_->menu; }

// Rename and Load are enabled only for the last number of the list: with 12 presets, 11 enables
// them and 10 does not.
void AUGUI::enablePresetTools(std::int32_t number) {
    const bool last = number + 1 == static_cast<std::int32_t>(presetList_.size());
    FindWindow(kRenamePresetId)->Enable(last);
    FindWindow(kLoadId)->Enable(last);
}

// The display side of a preset change: it writes nothing to the module, so refreshParameter can
// call it without causing another change.
void AUGUI::selectPreset(std::int32_t number) {
    currentPreset_ = number;
    if (presets_->menu)
        if (wxMenuItem* item = presets_->menu->FindItem(kFirstPresetItem + number))
            presets_->setLabel(wxString::FromUTF8(augui::withoutMarkers(item->GetItemLabel())));
    enablePresetTools(number);
}

std::string AUGUI::presetLabel() { return std::string(presets_->GetLabel().utf8_str()); }

void AUGUI::setPresetLabel(const std::string& label) {
    presets_->setLabel(wxString::FromUTF8(label));
    presets_->Refresh();
}

void AUGUI::enablePresets() { presets_->Enable(true); }

// The user's side: it writes the parameter and reports the change. currentPreset_ is not set here
// but in selectPreset, when the ParamPresetNumber update comes in.
void AUGUI::choosePreset(std::int32_t number) {
    if (presets_->menu)
        if (wxMenuItem* item = presets_->menu->FindItem(kFirstPresetItem + number))
            presets_->setLabel(wxString::FromUTF8(augui::withoutMarkers(item->GetItemLabel())));
    if (Parameter* preset = module_.getParameter(ParamPresetNumber)) {
        module_.setParameter(preset, number);
        changed(preset);
    }
    enablePresetTools(number);
}

void AUGUI::onPresetItem(wxCommandEvent& event) { choosePreset(event.GetId() - kFirstPresetItem); }

// --- tools --------------------------------------------------------------------------------------

void AUGUI::onChoice(wxCommandEvent& event) {
    const int id = event.GetId();
    // The sync list is handled by sync_, so it is taken out before chooseParameter sees the event.
    if (id == kSyncId) {
        chooseSync(event.GetSelection());
        return;
    }
    if (!chooseParameter(event))
        event.Skip();
}

void AUGUI::onTool(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kLoadId: {
        const std::string folder = au_.presetsFolder(0, true);
        wxFileDialog dialog(this, _("Select a file"), wxString::FromUTF8(folder), wxEmptyString,
                            "Audio Unit presets (*.aupreset)|*.aupreset", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK)
            return;
        // The name comes from the loaded state, not from the file name; after a failed load the
        // old label stays.
        if (au_.loadPresetFile(std::string(dialog.GetPath().utf8_str())))
            setPresetLabel(au_.getPresetNameFromClassInfo());
        return;
    }
    case kRenamePresetId: {
        RenameDialog dialog(this, presets_->GetLabel());
        if (dialog.ShowModal() != wxID_OK)
            return;
        setPresetLabel(std::string(dialog.value.utf8_str()));
        au_.setUserPresetName(std::string(dialog.value.utf8_str()));
        return;
    }
    case kSaveId: {
        SelectedTextEntryDialog dialog(this, _("Preset Name"), _("Save preset file for") + " " +
                                                                   wxString::FromUTF8(au_.displayName()),
                                       presets_->GetLabel());
        // An empty name saves nothing, just like Cancel.
        if (dialog.ShowModal() == wxID_OK && !dialog.value.empty())
            au_.saveAUPreset(std::string(dialog.value.utf8_str()));
        return;
    }
    default:
        // A skipped command event travels on to the parent windows, so ids that no tool claims can
        // still be handled there.
        if (!commonTool(event.GetId()))
            event.Skip();
        return;
    }
}

void AUGUI::onClose(wxCloseEvent&) { closeByUser(); }

// The module is told last, when nothing here listens any more and the view has been released.
void AUGUI::leaveModule() {
    detach();
    view_.close();
    au_.editorClosed();
}

void AUGUI::changed(Parameter* parameter) { changedAndLearned(parameter); }

void AUGUI::refreshParameter(std::int32_t id, Parameter* p) {
    if (!p)
        return;
    std::int32_t value = 0;
    if (id == ParamSyncSource) {
        // The controls are only ever shown here, not hidden again. The bar needs a new layout
        // because hidden controls take no space in it.
        if (p->isEditable() && !sync_.choice()->IsShown()) {
            sync_.choice()->Show();
            sync_.label()->Show();
            bar2_->Layout();
        }
        sync_.selectCurrent();
        return;
    }
    if (!p->getValue(value))
        return;
    // A mode outside the list's items is ignored, and the selection stays as it was.
    if (id == ParamMode && value >= 0 && value < static_cast<std::int32_t>(mode_->GetCount()))
        mode_->SetSelection(value);
    else if (id == ParamPresetNumber)
        selectPreset(value);
}

void AUGUI::OnIdle(double elapsedMs) {
    PluginWindowFrame::OnIdle(elapsedMs);
    followView();
    stepLearn();
    showDeferredStatus();
}

// --- MIDI learn -----------------------------------------------------------------------------------

void AUGUI::followEdits(bool on) {
    if (on) {
        // The listener holds a plain pointer to this window, so it has to be removed before the
        // window goes.
        au_.setEditListener([this](Parameter* p) { learnParameter(p); });
        return;
    }
    au_.setEditListener(nullptr);
    // An empty text clears the status left from learning.
    deferStatus(std::string());
}

// --- sync source ----------------------------------------------------------------------------------

void AUGUI::chooseSync(int index) { sync_.choose(index); }

std::vector<std::string> AUGUI::syncLabels() const { return sync_.labels(); }

// Tells whether the control itself is set to be shown, even while the frame is hidden.
bool AUGUI::syncShown() const { return sync_.choice()->IsShown(); }

} // namespace kestro
