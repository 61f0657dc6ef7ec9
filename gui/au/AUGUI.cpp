#include "gui/au/AUGUI.h"

#include "gui/au/ResizeWindowKeepingTop.h"

#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/names/NameChangeBroadcaster.h"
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
#include "gui/windows/GenericPanel.h"
#include "gui/windows/WindowLearn.h"
#include "hosting/au/VorbelAU.h"
#include "platform/au/FourCC.h"
#include "platform/log/TraceLog.h"

#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>

namespace kestro {

namespace {
namespace augui {

// The menu markers out of a label: a doubled '&' stands for one.
std::string withoutMarkers(const wxString& label) { return std::string(wxMenuItem::GetLabelText(label).utf8_str()); }

} // namespace augui
} // namespace

AUGUI::AUGUI(VorbelAU& module, wxWindow* parent, const wxString& title, long style)
    : PluginWindowFrame(module, parent, title, wxSize(100, 100), style, "VAUG2"), au_(module) {
    SetName("frame");
    Bind(wxEVT_CLOSE_WINDOW, &AUGUI::onClose, this, kFrameId);
    buildBars();
    if (VorbelContext* context = module_.getContext())
        if (SyncSourceManager* manager = context->getSyncSourceManager())
            manager->addListener(this);
    NameChangeBroadcaster::instance().addListener(this);
    SetSizer(sizer_);
    Fit();
    // Not in the sizer: the view decides its size.
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, kViewTop), wxSize(500, 500), wxTAB_TRAVERSAL | wxBORDER_NONE,
                         "panel");
    presets_->Enable(false);
    FindWindow(kRenamePresetId)->Enable(false);
    FindWindow(kLoadId)->Enable(false);
    embedView();
    placeAt(module.getWindowGeometry());
    VorbelGUI::geometry = Geometry{static_cast<float>(GetPosition().x), static_cast<float>(GetPosition().y),
                        static_cast<float>(GetSize().GetWidth()), static_cast<float>(GetSize().GetHeight())};
    shown = false;
}

AUGUI::~AUGUI() {
    view_.close();
    if (!destroying_) {
        destroying_ = true;
        rememberPlace();
        detach();
        au_.editorClosed();
    }
}

void AUGUI::detach() {
    if (detached_)
        return;
    detached_ = true;
    if (VorbelContext* context = module_.getContext()) {
        if (SyncSourceManager* manager = context->getSyncSourceManager())
            manager->removeListener(this);
        context->removeGuiIdleListener(this);
    }
    NameChangeBroadcaster::instance().removeListener(this);
    endLearn();
    delete presets_->menu;
    presets_->menu = nullptr;
}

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

void AUGUI::embedView() {
    std::string why;
    if (au_.unit() && view_.open(au_.unit(), [this] { Close(); }, why)) {
        followView();
        return;
    }
    if (au_.componentType() == au::fourCC("aupn") && au_.componentManufacturer() == au::fourCC("appl"))
        TraceLog::error("AUPannerView failed, switching back to generic");
    generic_ = new GenericPanel(module_, panel_);
    const wxSize best = generic_->GetBestSize();
    const int width = std::max(best.GetWidth(), 200), height = std::max(best.GetHeight(), 60);
    generic_->SetSize(0, 0, width, height);
    setEditorSize(width, height);
}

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
    bar1_->addTool(new KButton(bar1_, kRenamePresetId, _("Rename")));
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
    Bind(wxEVT_MENU, &AUGUI::onPresetItem, this, kFirstPresetItem, kLastPresetItem);
    for (KToolBar* bar : {bar1_, bar2_}) {
        bar->Bind(wxEVT_COMMAND_MENU_SELECTED, &AUGUI::onTool, this);
        bar->Bind(wxEVT_COMMAND_CHOICE_SELECTED, &AUGUI::onChoice, this);
    }
}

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

int AUGUI::barsWidth() const {
    int width = sizer_->GetMinSize().GetWidth();
    for (KToolBar* bar : {bar1_, bar2_})
        width = std::max(width, bar->GetSizer() ? bar->GetSizer()->GetMinSize().GetWidth() : 0);
    return width;
}

Geometry AUGUI::geometry() {
    const wxRect r = GetScreenRect();
    return Geometry{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                    static_cast<float>(r.height)};
}

bool AUGUI::restoreGeometry(const Geometry& g) {
    if (!VorbelGUI::restoreGeometry(g))
        return false;
    SetSize(static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(g.w), static_cast<int>(g.h));
    return true;
}

// --- presets ----------------------------------------------------------------------------------

void AUGUI::setPresetList(const std::map<std::string, std::int32_t>& presets) {
    presetList_.clear();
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

void AUGUI::enablePresetTools(std::int32_t number) {
    const bool last = number + 1 == static_cast<std::int32_t>(presetList_.size());
    FindWindow(kRenamePresetId)->Enable(last);
    FindWindow(kLoadId)->Enable(last);
}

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

Parameter* AUGUI::getParameter(int controlId) {
    if (controlId == kPresetsId)
        return module_.getParameter(ParamPresetNumber);
    if (controlId == kModeId)
        return module_.getParameter(ParamMode);
    return nullptr;
}

void AUGUI::onChoice(wxCommandEvent& event) {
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

void AUGUI::onTool(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kLoadId: {
        const std::string folder = au_.presetsFolder(0, true);
        wxFileDialog dialog(this, _("Select a file"), wxString::FromUTF8(folder), wxEmptyString,
                            "Audio Unit presets (*.aupreset)|*.aupreset", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK)
            return;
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
        if (dialog.ShowModal() == wxID_OK && !dialog.value.empty())
            au_.saveAUPreset(std::string(dialog.value.utf8_str()));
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
    default:
        if (!commonTool(event.GetId()))
            event.Skip();
        return;
    }
}

void AUGUI::onClose(wxCloseEvent&) {
    if (destroying_)
        return;
    rememberPlace();
    destroying_ = true;
    detach();
    view_.close();
    au_.editorClosed();
    Hide();
    shown = false;
    Destroy();
}

void AUGUI::changed(Parameter* parameter) {
    queueParameterUpdate(parameter->getId());
    if (isLearning())
        learnParameter(parameter);
    module_.fireParameterUpdate(parameter, true);
}

void AUGUI::refreshParameter(std::int32_t id, Parameter* p) {
    if (!p)
        return;
    std::int32_t value = 0;
    if (id == ParamSyncSource) {
        if (p->isEditable() && !sync_->IsShown()) {
            sync_->Show();
            syncLabel_->Show();
            bar2_->Layout();
        }
        selectCurrentSync();
        return;
    }
    if (!p->getValue(value))
        return;
    if (id == ParamMode && value >= 0 && value < static_cast<std::int32_t>(mode_->GetCount()))
        mode_->SetSelection(value);
    else if (id == ParamPresetNumber)
        selectPreset(value);
}

void AUGUI::OnIdle(double elapsedMs) {
    PluginWindowFrame::OnIdle(elapsedMs);
    followView();
    if (learn_) {
        if (learnToggle_->isToggled() && !learn_->isLearning())
            endLearn();
        learn_->step();
    }
    if (statusChanged_) {
        statusChanged_ = false;
        if (GetStatusBar())
            SetStatusText(wxString::FromUTF8(status_), 0);
    }
}

// --- MIDI learn -----------------------------------------------------------------------------------

bool AUGUI::isLearning() const { return learn_ && learn_->isLearning(); }

void AUGUI::learnParameter(Parameter* parameter) {
    if (learn_)
        learn_->parameterUpdated(parameter);
}

void AUGUI::toggleLearn() {
    if (isLearning()) {
        endLearn();
        return;
    }
    const bool on = learn_ && learn_->start(this);
    learnToggle_->setToggled(on);
    learnToggle_->setLabel(on ? _("Learning") : _("MIDI Learn"));
    learnToggle_->Refresh();
    if (on)
        au_.setEditListener([this](Parameter* p) { learnParameter(p); });
}

void AUGUI::endLearn() {
    au_.setEditListener(nullptr);
    if (learn_ && learn_->isLearning())
        learn_->stop();
    if (learnToggle_) {
        learnToggle_->setToggled(false);
        learnToggle_->setLabel(_("MIDI Learn"));
        learnToggle_->Refresh();
    }
    setStatus(std::string());
}

void AUGUI::setStatus(const std::string& text) {
    status_ = text;
    statusChanged_ = true;
}

// --- sync source ----------------------------------------------------------------------------------

std::string AUGUI::syncLabelOf(SyncSource* source) const {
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

void AUGUI::buildSync() {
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
    if (!module_.hasCapabilities(CapSyncFollower) && sync_->GetSelection() == 0) {
        sync_->Hide();
        syncLabel_->Hide();
    }
}

void AUGUI::selectCurrentSync() {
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

void AUGUI::syncSourceAdded(SyncSource* source) {
    const std::string label = syncLabelOf(source);
    if (label.empty() || !sync_)
        return;
    sync_->Append(wxString::FromUTF8(label));
    syncItems_.push_back({source, source->getSourceUID()});
}

void AUGUI::syncSourceRemoved(SyncSource* source) {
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

void AUGUI::nameChanged(NamedObject* object, const std::string&, const std::string& newName) {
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

void AUGUI::chooseSync(int index) {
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

std::vector<std::string> AUGUI::syncLabels() const {
    std::vector<std::string> labels;
    for (unsigned i = 0; i < sync_->GetCount(); ++i)
        labels.emplace_back(sync_->GetString(i).utf8_str());
    return labels;
}

bool AUGUI::syncShown() const { return sync_->IsShown(); }

} // namespace kestro
