/*
 * Builds a module's window and keeps its controls and the module in step. Clicks and choices
 * arrive at onTool and onChoice, which set a parameter and fire its update, or open a dialog.
 * Changes made elsewhere come the other way: queueUpdate stores ids under queueLock_, and the idle
 * tick hands them through flushUpdates to the choices and the panel. The constructor's order
 * matters, since tool bars and panel must exist before the window is fitted and placed. A close
 * normally just hides the window; detachFromModule cuts it off before the module goes.
 */
#include "gui/windows/GUIContainer.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/dialogs/LockedParametersDialog.h"
#include "gui/dialogs/ParameterPropertiesDialog.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/panels/ModulePanels.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/GenericPanel.h"
#include "gui/windows/WindowLearn.h"

#include <wx/display.h>
#include <wx/textctrl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <vector>

namespace kestro {

namespace {

constexpr long kWindowStyle = wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT |
                              wxFRAME_TOOL_WINDOW | wxTAB_TRAVERSAL;

// The items are the parameter's own choices. A null p gives an empty list, as for the presets,
// whose names rebuildPresetList fills in later. The parent window owns the control.
Choice* choiceOf(wxWindow* parent, wxWindowID id, Parameter* p) {
    std::vector<wxString> items;
    if (p)
        for (const std::string& item : p->getChoices())
            items.push_back(wxString::FromUTF8(item));
    auto* choice = new Choice(parent, id, wxDefaultSize, static_cast<int>(items.size()), items.data());
    return choice;
}

} // namespace

GUIContainer::GUIContainer(Vorbel& module, const Geometry& stored, wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxString::FromUTF8(module.getName()), wxDefaultPosition, wxDefaultSize, kWindowStyle,
              "moduleWindow"),
      module_(module) {
    // A skin's window colour; without one the system's stays.
    SkinLook::applySkinWindowBackground(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    buildToolBars(column);
    // A module with a panel of its own shows it; the rest get what the
    // module makes (the generic panel unless it says otherwise).
    if (wxWindow* own = makeModulePanel(this, module, this, kFirstPanelId)) {
        panelWindow_ = own;
        // panel_ and panelWindow_ are one object seen through its two bases, hence the cross
        // casts. panel_ stays null for a window that is no ContainedGUI, so code using it checks
        // for null.
        panel_ = dynamic_cast<ContainedGUI*>(own);
    } else {
        panel_ = module.createContainedGUI(this);
        panelWindow_ = dynamic_cast<wxWindow*>(panel_);
    }
    if (panelWindow_)
        column->Add(panelWindow_, 1, wxEXPAND);
    CreateStatusBar(1);
    // Fits the frame to its bars and panel. placeAt starts from this fitted size, and
    // activateOnPress can bind only controls that exist by now.
    SetSizerAndFit(column);
    placeAt(stored);
    activateOnPress(this);
    Bind(wxEVT_CLOSE_WINDOW, &GUIContainer::onClose, this);
    Bind(wxEVT_MOVE, &GUIContainer::onMove, this);
    // Covers ids 2101 to 2119, tool buttons and menu items alike. A new tool id must lie between
    // these two in ToolId, or its command does not reach onTool.
    Bind(wxEVT_COMMAND_MENU_SELECTED, &GUIContainer::onTool, this, kPresetAdd, kPresetRemoveMultiple);
    Bind(wxEVT_CHOICE, &GUIContainer::onChoice, this, kPresetChoice);
    Bind(wxEVT_CHOICE, &GUIContainer::onChoice, this, kModeChoice, kSyncChoice);
}

bool GUIContainer::isLearning() const { return learn_ && learn_->isLearning(); }

void GUIContainer::toggleLearn() {
    if (!learn_ || !learnToggle_)
        return;
    if (learn_->isLearning()) {
        endLearn();
        return;
    }
    // start may refuse: the button then shows off again and the panel gets no callback.
    const bool on = learn_->start(this);
    learnToggle_->setToggled(on);
    learnToggle_->Refresh();
    if (on && panel_)
        panel_->setParameterUpdateCallback(learn_.get());
}

// Also called when learning has already stopped by itself, so the callback and the toggle are
// cleared in either case. The callback goes first, and a panel change no longer reaches a learner
// that is stopping.
void GUIContainer::endLearn() {
    if (panel_)
        panel_->setParameterUpdateCallback(nullptr);
    if (learn_ && learn_->isLearning())
        learn_->stop();
    if (learnToggle_) {
        learnToggle_->setToggled(false);
        learnToggle_->Refresh();
    }
}

GUIContainer::~GUIContainer() {
    // Learning ends while the status line still exists.
    if (learn_ && learn_->isLearning())
        learn_->stop();
    learn_.reset();
    // Queuing threads only try-lock: taking the lock once here waits out a
    // caller that is inside.
    std::lock_guard<std::mutex> hold(queueLock_);
}

void GUIContainer::buildToolBars(wxBoxSizer* column) {
    const bool presets = module_.hasCapabilities(CapPresets) && module_.getParameter(ParamPresetNumber);
    const bool random = module_.hasCapabilities(CapRandomize);
    if (presets || random) {
        firstBar_ = new KToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, true);
        if (presets) {
            presets_ = choiceOf(firstBar_, kPresetChoice, nullptr);
            firstBar_->addTool(presets_);
            // The menu comes before the list: rebuildPresetList ends by enabling or greying the
            // menu's items, which needs presetsMenu_.
            buildPresetsMenu();
            rebuildPresetList();
        }
        if (random) {
            firstBar_->addTool(new KButton(firstBar_, kRandomize, "Random"));
            firstBar_->addTool(new KButton(firstBar_, kMutate, "Mutate"));
        }
        column->Add(firstBar_, 0, wxEXPAND);
    }
    secondBar_ = new KToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, true);
    secondBar_->SetName("secondToolBar");  // where panels add their tools
    secondBar_->addTool(new KButton(secondBar_, kRenameModule, "Rename"));
    // MIDI learn for a module whose exported parameters MIDI may control.
    ParameterList parameters;
    module_.getParameters(parameters);
    const bool exported = std::any_of(parameters.begin(), parameters.end(),
                                      [](Parameter* p) { return p && p->getId() >= 0 && p->isExported(); });
    if (module_.hasCapabilities(CapMIDIControl) && exported) {
        learnToggle_ = new KButton(secondBar_, kLearn, "MIDI Learn", true);
        secondBar_->addTool(learnToggle_);
        learn_ = std::make_unique<WindowLearn>(module_, [this](const std::string& text) {
            // The status bar is created after the tool bars, so a text sent before that is
            // dropped.
            if (GetStatusBar())
                SetStatusText(wxString::FromUTF8(text), 0);
        });
    }
    // Locks and the parameters' properties open dialogs of their own.
    for (auto [id, label] : {std::pair{kLock, "Lock"}, std::pair{kParams, "Params"}})
        secondBar_->addTool(new KButton(secondBar_, id, wxGetTranslation(label)));
    if (module_.hasCapabilities(CapProcessingMode)) {
        // The capability alone is not enough: without the parameter no choice is made and mode_
        // stays null, which refreshChoice accepts.
        if (Parameter* mode = module_.getParameter(ParamMode)) {
            mode_ = choiceOf(secondBar_, kModeChoice, mode);
            secondBar_->addTool(mode_);
            refreshChoice(mode_, ParamMode);
        }
    }
    if (module_.hasCapabilities(CapSyncFollower)) {
        if (Parameter* sync = module_.getParameter(ParamSyncSource)) {
            sync_ = choiceOf(secondBar_, kSyncChoice, sync);
            secondBar_->addTool(sync_);
            refreshChoice(sync_, ParamSyncSource);
        }
    }
    column->Add(secondBar_, 0, wxEXPAND);
}

void GUIContainer::placeAt(const Geometry& stored) {
    int position[2] = {0, 0};
    bool useDefault = false;
    clampToDisplay(stored, position, useDefault);
    const wxSize fitted = GetSize();
    // Never placed at a size: room beside the fitted width for the panel's
    // scroll bar. A stored size is the user's, but a layout file may hold
    // any number: it is kept within the display.
    int width = fitted.GetWidth() + 20;
    // A fitted size of 400 x 300 with nothing stored gives 420 x 301; a stored width of 500
    // without a height gives 500 x 300.
    int height = (usable(stored.h) && stored.h > 0.0f ? static_cast<int>(stored.h) : fitted.GetHeight()) + 1;
    if (usable(stored.w) && stored.w > 0.0f) {
        width = static_cast<int>(stored.w);
        height = usable(stored.h) && stored.h > 0.0f ? static_cast<int>(stored.h) : fitted.GetHeight();
    }
    const wxRect area = wxDisplay(0u).GetClientArea();
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs bounds in order.
    width = std::clamp(width, 1, std::max(1, area.GetWidth()));
    height = std::clamp(height, 1, std::max(1, area.GetHeight()));
    SetSize(width, height);
    if (!useDefault) {
        Move(position[0], position[1]);
        return;
    }
    CentreOnScreen();
    // Below the host's menu bar.
    const wxPoint centred = GetPosition();
    if (centred.y <= 49)
        Move(centred.x, 50);
}

// Mouse events do not travel from a child up to its parent, so each control gets its own binding.
// Top-level children such as dialogs are left out, and controls added after the constructor ran
// are not covered.
void GUIContainer::activateOnPress(wxWindow* window) {
    window->Bind(wxEVT_LEFT_DOWN, &GUIContainer::onPress, this);
    window->Bind(wxEVT_RIGHT_DOWN, &GUIContainer::onPress, this);
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            activateOnPress(child);
}

void GUIContainer::onPress(wxMouseEvent& event) {
    // Another window keeps the keyboard until this one is activated: a
    // click into a text box would otherwise type nowhere.
    if (!IsActive())
        Raise();
    // Without Skip the pressed control would not see the click.
    event.Skip();
}

void GUIContainer::onMove(wxMoveEvent& event) {
    // Starting from the stored geometry keeps its width and height; only the place is replaced.
    Geometry stored = module_.getWindowGeometry();
    stored.x = static_cast<float>(GetPosition().x);
    stored.y = static_cast<float>(GetPosition().y);
    module_.setWindowGeometry(stored);
    event.Skip();
}

// Asks for the value as a double first, and as an integer if that is refused. The fraction is cut
// off, so 2.9 selects entry 2. An index outside the list, such as 5 with five entries (0 to 4),
// leaves the selection alone.
void GUIContainer::refreshChoice(Choice* choice, std::int32_t id) {
    Parameter* p = module_.getParameter(id);
    if (!choice || !p)
        return;
    std::int32_t index = 0;
    double value = 0.0;
    if (p->getValue(value))
        index = static_cast<std::int32_t>(value);
    else
        p->getValue(index);
    if (index >= 0 && index < static_cast<std::int32_t>(choice->GetCount()))
        choice->SetSelection(index);
}

void GUIContainer::refreshPresetButtons() { enablePresetItems(presets_ && presets_->GetCount() > 0); }

namespace {

// Goes through top-level children too, unlike activateOnPress, since a dialog of this window could
// also reach the module.
void silence(wxWindow* window) {
    window->SetEvtHandlerEnabled(false);
    for (wxWindow* child : window->GetChildren())
        silence(child);
}

} // namespace

void GUIContainer::detachFromModule() {
    Hide();
    silence(this);
    if (panel_)
        panel_->moduleGoing();
}

// Clear loses the selection, so the module's current preset is selected again afterwards. The best
// size is forgotten before Layout, so that the bar makes room for longer names.
void GUIContainer::rebuildPresetList() {
    if (!presets_)
        return;
    std::vector<std::string> names;
    module_.getPresetNames(names);
    presets_->Clear();
    for (const std::string& name : names)
        presets_->Append(wxString::FromUTF8(name));
    refreshChoice(presets_, ParamPresetNumber);
    presets_->InvalidateBestSize();
    if (firstBar_)
        firstBar_->Layout();
    refreshPresetButtons();
}

void GUIContainer::setModuleTitle(const std::string& title) {
    SetTitle(wxString::FromUTF8(title));
    if (panel_)
        panel_->titleChanged(title);
}

// CONTAINED_Reload goes to the panel as Reload, and the panel's answer is returned. A name
// starting with CONTAINER_ counts as handled even when nothing is done for it.
bool GUIContainer::executeWindowCommand(const std::string& name, const std::string& argument) {
    static const std::string contained = "CONTAINED_";
    if (name.compare(0, contained.size(), contained) == 0)
        return panel_ && panel_->executeCommand(name.substr(contained.size()), argument);
    static const std::string container = "CONTAINER_";
    if (name.compare(0, container.size(), container) == 0) {
        if (name == "CONTAINER_Preset_Add")
            rebuildPresetList();
        return true;
    }
    return false;
}

void GUIContainer::fire(std::int32_t id, bool value) {
    if (Parameter* p = module_.getParameter(id)) {
        module_.setParameter(p, value);
        module_.fireParameterUpdate(p, true);
    }
}

void GUIContainer::onTool(wxCommandEvent& event) {
    // Preset commands go first; presetCommand returns false for the ids handled below.
    if (presetCommand(event.GetId()))
        return;
    switch (event.GetId()) {
    case kLearn:
        toggleLearn();
        break;
    case kRandomize:
        fire(ParamRandomize, true);
        break;
    case kMutate:
        fire(ParamMutate, true);
        break;
    case kLock: {
        LockedParametersDialog dialog(this, module_);
        dialog.ShowModal();
        break;
    }
    case kParams: {
        ParameterPropertiesDialog dialog(this, module_);
        dialog.ShowModal();
        break;
    }
    case kRenameModule: {
        RenameDialog dialog(this, wxString::FromUTF8(module_.getName()));
        if (dialog.ShowModal() == wxID_OK && !dialog.value.empty())
            module_.setName(dialog.value.ToStdString(wxConvUTF8));
        break;
    }
    default:
        break;
    }
}

void GUIContainer::onChoice(wxCommandEvent& event) {
    const std::int32_t id = event.GetId() == kPresetChoice ? ParamPresetNumber
                            : event.GetId() == kModeChoice ? ParamMode
                                                           : ParamSyncSource;
    Parameter* p = module_.getParameter(id);
    if (!p || event.GetSelection() < 0)
        return;
    // A string parameter takes the entry's text, the others its position in the list.
    if (p->getType() == TypeString)
        module_.setParameter(p, event.GetString().ToStdString(wxConvUTF8));
    else
        module_.setParameter(p, static_cast<std::int32_t>(event.GetSelection()));
    module_.fireParameterUpdate(p, true);
    // A preset can change many parameters, so the panel is refreshed here without naming ids, and
    // ids queued meanwhile are shown now instead of on the next tick.
    if (id == ParamPresetNumber) {
        refreshPresetButtons();
        if (panel_)
            panel_->refreshFromModule({});
        flushUpdates();
    }
}

void GUIContainer::onClose(wxCloseEvent& event) {
    // The close box hides; the module keeps the window until it closes it.
    Hide();
    // Cleared before ParamOpenUI is fired, so whatever that update sets off already finds the
    // window marked as closed.
    shown = false;
    endLearn();
    fire(ParamOpenUI, false);
    // A close that cannot be vetoed goes on to the toolkit's handler, which destroys the frame;
    // other closes end here.
    if (!event.CanVeto())
        event.Skip();
}

void GUIContainer::queueUpdate(std::int32_t id) {
    std::unique_lock<std::mutex> hold(queueLock_, std::try_to_lock);
    if (!hold.owns_lock())
        return;
    if (queuedAll_)
        return;
    // Repeats are looked for before the full check, so with 64 ids waiting one of them again
    // changes nothing. A 65th different id sets queuedAll_, and later calls then return early
    // until the next flush.
    for (std::size_t i = 0; i < queuedCount_; ++i)
        if (queued_[i] == id)
            return;
    if (queuedCount_ == queued_.size()) {
        queuedAll_ = true;
        return;
    }
    queued_[queuedCount_++] = id;
}

// Empties the queue under the lock and works on the copy after releasing it. The refreshes run
// module and panel code that may call queueUpdate on this thread, and a std::mutex must not be
// tried again by the thread holding it.
void GUIContainer::flushUpdates() {
    std::set<int> changed;
    bool all = false;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        if (queuedCount_ == 0 && !queuedAll_)
            return;
        for (std::size_t i = 0; i < queuedCount_; ++i)
            changed.insert(queued_[i]);
        all = queuedAll_;
        queuedCount_ = 0;
        queuedAll_ = false;
    }
    if (all || changed.count(ParamPresetNumber))
        refreshChoice(presets_, ParamPresetNumber);
    if (all || changed.count(ParamMode))
        refreshChoice(mode_, ParamMode);
    if (all || changed.count(ParamSyncSource))
        refreshChoice(sync_, ParamSyncSource);
    std::set<int> panelIds;
    // After an overflow the list of ids is incomplete, so the panel is given the id of every
    // parameter numbered 0 or above.
    if (all) {
        ParameterList everything;
        module_.getParameters(everything);
        for (Parameter* p : everything)
            if (p && p->getId() >= 0)
                panelIds.insert(p->getId());
    } else {
        for (int id : changed)
            if (id >= 0)
                panelIds.insert(id);
    }
    if (panel_ && !panelIds.empty())
        panel_->refreshFromModule(panelIds);
}

void GUIContainer::OnIdle(double elapsedMs) {
    // Waits until the window is really on screen, as sizes measured earlier are the ones to be
    // corrected.
    if (refitPending_ && IsShownOnScreen()) {
        refitPending_ = false;
        growToShownControls();
    }
    flushUpdates();
    if (learn_) {
        // A source deleted while learning ends it.
        if (learnToggle_ && learnToggle_->isToggled() && !learn_->isLearning())
            endLearn();
        // If this step ends learning, the check above resets the button and the callback on the
        // next tick.
        learn_->step();
    }
    if (panel_)
        panel_->onIdle(elapsedMs);
}

int GUIContainer::getWidth() { return GetSize().GetWidth(); }
int GUIContainer::getHeight() { return GetSize().GetHeight(); }
int GUIContainer::getX() { return GetPosition().x; }
int GUIContainer::getY() { return GetPosition().y; }

void GUIContainer::show(bool visible) {
    shown = visible;
    if (!visible) {
        Hide();
        return;
    }
    // Read before Show. It is true at each change from hidden to shown, so a repeated show(true)
    // raises the window without calling setInitialFocus again.
    const bool first = !IsShown();
    Show(true);
    Raise();
    // Own panels are measured again once the toolkit has drawn the window
    // (idle tick). Not the generic panel: GTK then leaves its scales
    // undrawn when their values change, and its slider rows are taller
    // than the text fields anyway.
    if (first && !dynamic_cast<GenericPanel*>(panel_))
        refitPending_ = true;
    if (first && panel_)
        panel_->setInitialFocus();
}

namespace {

// Works from the leaves up: children are measured again before the sizer that holds them is asked.
void forgetBestSizes(wxWindow* window) {
    window->InvalidateBestSize();
    // A text field's minimum was its height before GTK styled it.
    if (dynamic_cast<wxTextCtrl*>(window) && !window->HasFlag(wxTE_MULTILINE)) {
        const wxSize minimum = window->GetMinSize();
        const int best = window->GetBestSize().GetHeight();
        if (minimum.GetHeight() < best)
            window->SetMinSize(wxSize(minimum.GetWidth(), best));
    }
    for (wxWindow* child : window->GetChildren())
        forgetBestSizes(child);
    // A panel fitted to its rows then needs what its rows need now.
    if (wxSizer* sizer = window->GetSizer(); sizer && !window->IsTopLevel()) {
        const wxSize needs = sizer->CalcMin();
        // Minimums only grow: 200 x 30 with needs of 180 x 34 becomes 200 x 34. A window with a
        // side left unset (-1) is not touched.
        const wxSize minimum = window->GetMinSize();
        if (minimum.GetWidth() >= 0 && minimum.GetHeight() >= 0)
            window->SetMinSize(wxSize(std::max(minimum.GetWidth(), needs.GetWidth()),
                                      std::max(minimum.GetHeight(), needs.GetHeight())));
    }
}

} // namespace

void GUIContainer::growToShownControls() {
    // Before a window is shown GTK reports text fields smaller than it then
    // draws them: measure again, and grow (never shrink) to fit.
    if (!GetSizer())
        return;
    forgetBestSizes(this);
    const wxSize needed = GetSizer()->ComputeFittingWindowSize(this);
    const wxSize now = GetSize();
    const wxRect area = wxDisplay(0u).GetClientArea();
    // At 400 x 300, needing 460 x 900 on a wide display 800 high, the window becomes 460 x 800.
    // One already taller than the display keeps its height, because the limit is not below the
    // present size.
    const wxSize grown(std::min(std::max(now.GetWidth(), needed.GetWidth()), std::max(now.GetWidth(), area.GetWidth())),
                       std::min(std::max(now.GetHeight(), needed.GetHeight()),
                                std::max(now.GetHeight(), area.GetHeight())));
    if (grown != now)
        SetSize(grown);
    // Runs even when the size stays, since the new minimums can still move controls inside.
    Layout();
}

} // namespace kestro
