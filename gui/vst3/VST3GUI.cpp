#include "gui/vst3/VST3GUI.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/dialogs/RenameDialog.h"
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
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, viewSize, style), module_(module), mutex_("VVST3G") {
    SetId(kFrameId);
    geometry = Geometry{-1.0f, -1.0f, 0.0f, 0.0f};
    Bind(wxEVT_CLOSE_WINDOW, &VST3GUI::onClose, this, kFrameId);
    SkinLook::applySkinWindowBackground(this);
    sizer_ = new wxFlexGridSizer(1, 0, 0);
    sizer_->AddGrowableCol(0);
    buildBars();
    SetSizer(sizer_);
    // Not in the sizer: the plug-in's view decides its size.
    const wxSize size(viewSize.GetWidth() > 0 ? viewSize.GetWidth() : 500,
                      viewSize.GetHeight() > 0 ? viewSize.GetHeight() : 500);
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, kViewTop), size, wxBORDER_NONE, "panel");
    setEditorSize(size.GetWidth(), size.GetHeight());
    rebuildPresetMenu();
    int position[2] = {0, 0};
    bool useDefault = false;
    clampToDisplay(module.getWindowGeometry(), position, useDefault);
    if (useDefault)
        Centre(wxBOTH);
    else
        Move(position[0], position[1]);
    shown = false;
}

VST3GUI::~VST3GUI() {
    // Taken down by the toolkit (its clean-up deletes every top-level
    // window): the module forgets it and takes its view down.
    if (!destroying_) {
        destroying_ = true;
        module_.editorClosed();
    }
}

void VST3GUI::buildBars() {
    bar1_ = new KToolBar(this, kBar1Id, wxDefaultPosition, wxSize(20, 24), true);
    presets_ = new KPullUpButton(bar1_, kPresetsId, wxSize(150, 22), wxEmptyString);
    bar1_->addTool(presets_);
    bar1_->addTool(new KButton(bar1_, kLoadId, _("Load")));
    bar1_->addTool(new KButton(bar1_, kSaveId, _("Save")));
    bar1_->addTool(new KButton(bar1_, kRandomId, _("Random")));
    bar1_->addTool(new KButton(bar1_, kMutateId, _("Mutate")));
    sizer_->Add(bar1_, 0, wxEXPAND | wxALL, 0);

    bar2_ = new KToolBar(this, kBar2Id, wxDefaultPosition, wxSize(20, 24), true);
    bar2_->addTool(new KButton(bar2_, kRenameModuleId, _("Rename")));
    bar2_->addTool(new StaticText(bar2_, wxID_ANY, _("Mode")));
    std::vector<wxString> modes;
    std::int32_t modeValue = 0;
    if (Parameter* mode = module_.getParameter(ParamMode)) {
        for (const std::string& choice : mode->getChoices())
            modes.push_back(wxString::FromUTF8(choice));
        mode->getValue(modeValue);
    }
    mode_ = new Choice(bar2_, kModeId, wxDefaultSize, static_cast<int>(modes.size()), modes.data());
    mode_->listener = this;
    if (modeValue >= 0 && modeValue < static_cast<int>(modes.size()))
        mode_->SetSelection(modeValue);
    bar2_->addTool(mode_);
    sizer_->Add(bar2_, 0, wxEXPAND | wxALL, 0);
    Bind(wxEVT_MENU, &VST3GUI::onPresetItem, this, kFirstPresetItem, kLastPresetItem);
    for (KToolBar* bar : {bar1_, bar2_}) {
        bar->Bind(wxEVT_COMMAND_MENU_SELECTED, &VST3GUI::onTool, this);
        bar->Bind(wxEVT_COMMAND_CHOICE_SELECTED, &VST3GUI::onChoice, this);
    }
}

int VST3GUI::getWidth() { return GetSize().GetWidth(); }
int VST3GUI::getHeight() { return GetSize().GetHeight(); }
int VST3GUI::getX() { return GetPosition().x; }
int VST3GUI::getY() { return GetPosition().y; }

void VST3GUI::show(bool visible) {
    Show(visible);
    if (visible) {
        Raise();
        SetFocus();
    }
    shown = visible;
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

void VST3GUI::queueParameterUpdate(std::int32_t id) {
    // Any thread: an id that finds the window busy is dropped.
    if (!mutex_.tryLock())
        return;
    queued_.insert(id);
    mutex_.unlock();
}

void VST3GUI::OnIdle(double) {
    std::set<std::int32_t> ids;
    mutex_.lock();
    ids.swap(queued_);
    mutex_.unlock();
    for (std::int32_t id : ids) {
        Parameter* p = module_.getParameter(id);
        std::int32_t value = 0;
        if (!p || !p->getValue(value))
            continue;
        if (id == ParamMode && value >= 0 && value < static_cast<std::int32_t>(mode_->GetCount()))
            mode_->SetSelection(value);
        else if (id == ParamPresetNumber)
            rebuildPresetMenu();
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
    for (const auto& [number, text] : module_.presetDisplayNames())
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
    module_.fireParameterUpdate(preset, true);
    rebuildPresetMenu();
}

void VST3GUI::setTitle(const std::string& title) { SetTitle(wxString::FromUTF8(title)); }

void VST3GUI::rememberPlace() {
    const wxRect rect = GetScreenRect();
    module_.setWindowGeometry(Geometry{static_cast<float>(rect.x), static_cast<float>(rect.y), 0.0f, 0.0f});
}

void VST3GUI::destroy() {
    rememberPlace();
    destroying_ = true;
    Hide();
    shown = false;
    Destroy();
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
    Parameter* parameter = getParameter(id);
    if (!parameter) {
        event.Skip();
        return;
    }
    module_.setParameter(parameter, static_cast<std::int32_t>(event.GetSelection()));
    module_.fireParameterUpdate(parameter, true);
}

void VST3GUI::onTool(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kLoadId: {
        std::string folder;
        module_.presetFolder(0, folder);
        wxFileDialog dialog(this, _("Select a file"), wxString::FromUTF8(folder), wxEmptyString,
                            "VST3 presets (*.vstpreset)|*.vstpreset", wxFD_OPEN, wxDefaultPosition, wxDefaultSize,
                            "filedlg");
        if (dialog.ShowModal() == wxID_OK)
            module_.loadPresetFile(std::string(dialog.GetPath().utf8_str()));
        return;
    }
    case kSaveId: {
        RenameDialog dialog(this, wxEmptyString);
        if (dialog.ShowModal() != wxID_OK || dialog.value.empty())
            return;
        if (module_.savePreset(std::string(dialog.value.utf8_str())))
            rebuildPresetMenu();
        return;
    }
    case kRandomId:
    case kMutateId:
        if (Parameter* p = module_.getParameter(event.GetId() == kRandomId ? ParamRandomize : ParamMutate)) {
            module_.setParameter(p, true);
            module_.fireParameterUpdate(p, true);
        }
        return;
    case kRenameModuleId: {
        RenameDialog dialog(this, wxString::FromUTF8(module_.getName()));
        if (dialog.ShowModal() == wxID_OK)
            module_.setName(std::string(dialog.value.utf8_str()));
        return;
    }
    default: event.Skip(); return;
    }
}

void VST3GUI::onClose(wxCloseEvent&) {
    if (destroying_)
        return;
    rememberPlace();
    destroying_ = true;
    // The module takes the view down while the panel still exists.
    module_.editorClosed();
    Hide();
    shown = false;
    Destroy();
}

} // namespace kestro
