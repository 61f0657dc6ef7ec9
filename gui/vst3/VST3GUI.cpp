#include "gui/vst3/VST3GUI.h"

#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/Vorbel.h"
#include "engine/names/NameChangeBroadcaster.h"
#include "engine/names/NamedObject.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceManager.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/dialogs/LockedParametersDialog.h"
#include "gui/dialogs/ParameterPropertiesDialog.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/WindowLearn.h"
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
    : PluginWindowFrame(module, parent, title, viewSize, style, "VVST3G"), vst3_(module) {
    Bind(wxEVT_CLOSE_WINDOW, &VST3GUI::onClose, this, kFrameId);
    buildBars();
    if (VorbelContext* context = module_.getContext())
        if (SyncSourceManager* manager = context->getSyncSourceManager())
            manager->addListener(this);
    NameChangeBroadcaster::instance().addListener(this);
    SetSizer(sizer_);
    // Not in the sizer: the plug-in's view decides its size.
    const wxSize size(viewSize.GetWidth() > 0 ? viewSize.GetWidth() : 500,
                      viewSize.GetHeight() > 0 ? viewSize.GetHeight() : 500);
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, kViewTop), size, wxBORDER_NONE, "panel");
    setEditorSize(size.GetWidth(), size.GetHeight());
    rebuildPresetMenu();
    placeAt(module.getWindowGeometry());
    shown = false;
}

VST3GUI::~VST3GUI() {
    // Taken down by the toolkit (its clean-up deletes every top-level
    // window): the module forgets it and takes its view down.
    if (!destroying_) {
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
    if (VorbelContext* context = module_.getContext())
        if (SyncSourceManager* manager = context->getSyncSourceManager())
            manager->removeListener(this);
    NameChangeBroadcaster::instance().removeListener(this);
    endLearn();
}

void VST3GUI::destroy() {
    detach();
    PluginWindowFrame::destroy();
}

void VST3GUI::buildBars() {
    bar1_ = addBar(kBar1Id);
    presets_ = new KPullUpButton(bar1_, kPresetsId, wxSize(150, 22), wxEmptyString);
    bar1_->addTool(presets_);
    // Presets are files named when saved: nothing to rename here.
    bar1_->addTool(new KButton(bar1_, kRenamePresetId, _("Rename")))->Enable(false);
    bar1_->addTool(new KButton(bar1_, kLoadId, _("Load")));
    bar1_->addTool(new KButton(bar1_, kSaveId, _("Save")));
    bar1_->addTool(new KButton(bar1_, kParamsId, _("Params")));
    bar1_->addTool(new KButton(bar1_, kLockId, _("Lock")));
    bar1_->addTool(new KButton(bar1_, kRandomId, _("Random")));
    bar1_->addTool(new KButton(bar1_, kMutateId, _("Mutate")));

    bar2_ = addBar(kBar2Id);
    bar2_->addTool(new KButton(bar2_, kRenameModuleId, _("Rename")));
    learnToggle_ = new KButton(bar2_, kLearnId, _("MIDI Learn"), true);
    bar2_->addTool(learnToggle_);
    learn_ = std::make_unique<WindowLearn>(module_, [this](const std::string& text) { setStatus(text); });
    addModeChoice(bar2_);
    buildSync();
    Bind(wxEVT_MENU, &VST3GUI::onPresetItem, this, kFirstPresetItem, kLastPresetItem);
    for (KToolBar* bar : {bar1_, bar2_}) {
        bar->Bind(wxEVT_COMMAND_MENU_SELECTED, &VST3GUI::onTool, this);
        bar->Bind(wxEVT_COMMAND_CHOICE_SELECTED, &VST3GUI::onChoice, this);
    }
}

void* VST3GUI::nativeView() { return reinterpret_cast<void*>(nativeXWindowOf(panel_->GetHandle())); }

void VST3GUI::setEditorSize(int width, int height) {
    if (resizing_ || width <= 0 || height <= 0)
        return;
    resizing_ = true;
    panel_->SetSize(0, kViewTop, width, height);
    SetClientSize(std::max(width, sizer_->GetMinSize().GetWidth()), height + kBarsHeight);
    Layout();
    resizing_ = false;
}

void VST3GUI::refreshParameter(std::int32_t id, Parameter* p) {
    std::int32_t value = 0;
    if (id == ParamSyncSource) {
        if (p && p->isEditable() && !sync_->IsEnabled()) {
            sync_->Enable(true);
            syncLabel_->Enable(true);
        }
        selectCurrentSync();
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
    if (learn_) {
        // A source deleted while learning ends it.
        if (learnToggle_->isToggled() && !learn_->isLearning())
            endLearn();
        learn_->step();
    }
    if (statusChanged_) {
        statusChanged_ = false;
        // The window keeps no status line of its own.
        if (GetStatusBar())
            SetStatusText(wxString::FromUTF8(status_), 0);
    }
}
wxMenu* VST3GUI::folderMenu(const std::string& folder) {
    if (auto it = folders_.find(folder); it != folders_.end())
        return it->second;
    const auto slash = folder.rfind('/');
    wxMenu* parent = folderMenu(slash == std::string::npos ? std::string() : folder.substr(0, slash));
    auto* menu = new wxMenu();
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
    for (const auto& [number, text] : vst3_.presetDisplayNames())
        byPath[text] = number;
    folders_.clear();
    menu_ = new wxMenu();
    folders_[std::string()] = menu_;
    for (const auto& [path, number] : byPath) {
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
    delete presets_->menu;
    presets_->menu = menu_;
    menu_ = nullptr;
    presets_->Enable(!byPath.empty());
}

void VST3GUI::onPresetItem(wxCommandEvent& event) {
    Parameter* preset = module_.getParameter(ParamPresetNumber);
    if (!preset)
        return;
    const std::int32_t number = event.GetId() - kFirstPresetItem;
    module_.setParameter(preset, number);
    changed(preset);
    rebuildPresetMenu();
}
Parameter* VST3GUI::getParameter(int controlId) {
    if (controlId == kPresetsId)
        return module_.getParameter(ParamPresetNumber);
    if (controlId == kModeId)
        return module_.getParameter(ParamMode);
    return nullptr;
}

void VST3GUI::onChoice(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == kSyncId) {
        chooseSync(event.GetSelection());
        return;
    }
    Parameter* parameter = getParameter(id);
    if (!parameter) {
        event.Skip();
        return;
    }
    module_.setParameter(parameter, static_cast<std::int32_t>(event.GetSelection()));
    changed(parameter);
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
        const wxString proposed = presets_->IsEnabled() ? presets_->GetLabel() : wxString(_("New Preset"));
        SelectedTextEntryDialog dialog(this, _("Preset Name"), _("Save VST3 Preset"), proposed);
        if (dialog.ShowModal() != wxID_OK || dialog.value.empty())
            return;
        if (vst3_.savePreset(std::string(dialog.value.utf8_str())))
            rebuildPresetMenu();
        return;
    }
    case kLockId: {
        LockedParametersDialog dialog(this, module_);
        dialog.ShowModal();
        return;
    }
    case kParamsId: {
        ParameterPropertiesDialog dialog(this, module_);
        dialog.ShowModal();
        return;
    }
    case kLearnId: toggleLearn(); return;
    case kRenamePresetId: return;
    default:
        if (!commonTool(event.GetId()))
            event.Skip();
        return;
    }
}

void VST3GUI::onClose(wxCloseEvent&) {
    if (destroying_)
        return;
    rememberPlace();
    destroying_ = true;
    detach();
    // The module takes the view down while the panel still exists.
    vst3_.editorClosed();
    Hide();
    shown = false;
    Destroy();
}

// --- parameters this window changes -------------------------------------------------------------

void VST3GUI::changed(Parameter* parameter) {
    queueParameterUpdate(parameter->getId());
    if (isLearning())
        learnParameter(parameter);
    module_.fireParameterUpdate(parameter, true);
}

bool VST3GUI::restoreGeometry(const Geometry& g) {
    if (!VorbelGUI::restoreGeometry(g))
        return false;
    SetSize(static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(g.w), static_cast<int>(g.h));
    return true;
}

// --- MIDI learn -----------------------------------------------------------------------------------

bool VST3GUI::isLearning() const { return learn_ && learn_->isLearning(); }

void VST3GUI::learnParameter(Parameter* parameter) {
    if (learn_)
        learn_->parameterUpdated(parameter);
}

void VST3GUI::toggleLearn() {
    if (isLearning()) {
        endLearn();
        return;
    }
    const bool on = learn_ && learn_->start(this);
    learnToggle_->setToggled(on);
    learnToggle_->setLabel(on ? _("Learning") : _("MIDI Learn"));
    learnToggle_->Refresh();
    if (on)
        vst3_.setEditListener([this](Parameter* p) { learnParameter(p); });
}

void VST3GUI::endLearn() {
    vst3_.setEditListener(nullptr);
    if (learn_ && learn_->isLearning())
        learn_->stop();
    if (learnToggle_) {
        learnToggle_->setToggled(false);
        learnToggle_->setLabel(_("MIDI Learn"));
        learnToggle_->Refresh();
    }
    setStatus(std::string());
}

void VST3GUI::setStatus(const std::string& text) {
    status_ = text;
    statusChanged_ = true;
}

// --- sync source ----------------------------------------------------------------------------------

std::string VST3GUI::syncLabelOf(SyncSource* source) const {
    if (!source)
        return {};
    if (auto* group = dynamic_cast<VorbelGroup*>(source))
        return group == module_.getParentGroup() ? std::string(_("Same as group").utf8_str()) : std::string();
    const std::string uid = source->getSourceUID();
    if (uid == module_.getUID())
        return {};
    Vorbel* owner = findVorbelByUID(uid);
    return owner ? owner->getName() : uid;
}

void VST3GUI::buildSync() {
    syncLabel_ = new StaticText(bar2_, wxID_ANY, _("Sync"));
    bar2_->addTool(syncLabel_);
    sync_ = new Choice(bar2_, kSyncId, wxSize(150, -1), 0, nullptr);
    bar2_->addTool(sync_);
    sync_->Append(_("None"));
    syncItems_.push_back({nullptr, std::string()});
    std::vector<SyncSource*> sources;
    if (VorbelContext* context = module_.getContext())
        if (SyncSourceManager* manager = context->getSyncSourceManager())
            manager->getSources(sources);
    for (SyncSource* source : sources)
        syncSourceAdded(source);
    sync_->SetSelection(0);
    selectCurrentSync();
    if (module_.getSyncSource() && sync_->GetSelection() > 0)
        return;
    if (!module_.hasCapabilities(CapSyncFollower)) {
        sync_->Enable(false);
        syncLabel_->Enable(false);
    }
}

void VST3GUI::selectCurrentSync() {
    SyncSource* current = module_.getSyncSource();
    const std::string uid = current ? current->getSourceUID() : std::string();
    int index = 0;
    if (current)
        for (std::size_t i = 1; i < syncItems_.size(); ++i)
            if (syncItems_[i].uid == uid) {
                index = static_cast<int>(i);
                break;
            }
    if (sync_->GetSelection() != index)
        sync_->SetSelection(index);
}

void VST3GUI::syncSourceAdded(SyncSource* source) {
    const std::string label = syncLabelOf(source);
    if (label.empty() || !sync_)
        return;
    sync_->Append(wxString::FromUTF8(label));
    syncItems_.push_back({source, source->getSourceUID()});
}

void VST3GUI::syncSourceRemoved(SyncSource* source) {
    if (!source || !sync_ || dynamic_cast<VorbelGroup*>(source))
        return;
    const std::string uid = source->getSourceUID();
    for (std::size_t i = 1; i < syncItems_.size(); ++i)
        if (syncItems_[i].uid == uid) {
            sync_->Delete(static_cast<unsigned>(i));
            syncItems_.erase(syncItems_.begin() + static_cast<std::ptrdiff_t>(i));
            sync_->SetSelection(0);
            return;
        }
}

void VST3GUI::nameChanged(NamedObject* object, const std::string&, const std::string& newName) {
    auto* source = dynamic_cast<SyncSource*>(object);
    if (!source || !sync_ || dynamic_cast<VorbelGroup*>(source))
        return;
    const std::string uid = source->getSourceUID();
    for (std::size_t i = 1; i < syncItems_.size(); ++i)
        if (syncItems_[i].uid == uid) {
            const int selected = sync_->GetSelection();
            sync_->SetString(static_cast<unsigned>(i), wxString::FromUTF8(newName));
            sync_->SetSelection(selected);
        }
}

void VST3GUI::chooseSync(int index) {
    if (index < 0 || index >= static_cast<int>(syncItems_.size()))
        return;
    SyncSource* source = syncItems_[static_cast<std::size_t>(index)].source;
    module_.setSyncSource(source);
    if (source)
        source->addListener(&module_);
    if (VorbelContext* context = module_.getContext())
        context->pushEvent(RedrawRequest, nullptr);
    if (sync_->GetSelection() != index)
        sync_->SetSelection(index);
}

std::vector<std::string> VST3GUI::syncLabels() const {
    std::vector<std::string> labels;
    for (unsigned i = 0; i < sync_->GetCount(); ++i)
        labels.emplace_back(sync_->GetString(i).utf8_str());
    return labels;
}

int VST3GUI::syncSelection() const { return sync_->GetSelection(); }

bool VST3GUI::syncEnabled() const { return sync_->IsEnabled(); }

} // namespace kestro
