/*
 * Carries what the windows of hosted plug-ins share: tool bars, calls from button ids and
 * selections into the module, MIDI learn, placement and teardown. Parameter ids come in through
 * queueParameterUpdate() on any thread, wait in a set behind mutex_, and leave in OnIdle(), which
 * passes them to the derived window's refreshParameter(). Values set here go out through the
 * module's fireParameterUpdate(). The mode choice, learn toggle and learn object stay null until
 * the derived window adds its tools. The window goes down through destroy() or closeByUser(),
 * which both set destroying_.
 */
#include "gui/vst2/PluginWindowFrame.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/dialogs/LockedParametersDialog.h"
#include "gui/dialogs/ParameterPropertiesDialog.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/WindowLearn.h"

#include <wx/sizer.h>

#include <algorithm>
#include <vector>

namespace kestro {

PluginWindowFrame::PluginWindowFrame(Vorbel& module, wxWindow* parent, const wxString& title, const wxSize& size,
                                     long style, const char* mutexName)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, size, style), module_(module), mutex_(mutexName) {
    SetId(kFrameId);
    geometry = Geometry{-1.0f, -1.0f, 0.0f, 0.0f};
    SkinLook::applySkinWindowBackground(this);
    // One column, as many rows as are added, no gaps. The growable column lets a bar added with
    // wxEXPAND stretch to the frame's width.
    sizer_ = new wxFlexGridSizer(1, 0, 0);
    sizer_->AddGrowableCol(0);
}

// Defaulted here and not in the header because learn_ is a unique_ptr to WindowLearn, which the
// header only forward declares; deleting it needs the full type.
PluginWindowFrame::~PluginWindowFrame() = default;

int PluginWindowFrame::getWidth() { return GetSize().GetWidth(); }
int PluginWindowFrame::getHeight() { return GetSize().GetHeight(); }
int PluginWindowFrame::getX() { return GetPosition().x; }
int PluginWindowFrame::getY() { return GetPosition().y; }

void PluginWindowFrame::show(bool visible) {
    Show(visible);
    if (visible) {
        Raise();
        SetFocus();
    }
    shown = visible;
}

void PluginWindowFrame::setTitle(const std::string& title) { SetTitle(wxString::FromUTF8(title)); }

void PluginWindowFrame::placeAt(const Geometry& stored) {
    int position[2] = {0, 0};
    bool useDefault = false;
    clampToDisplay(stored, position, useDefault);
    if (useDefault) {
        Centre(wxBOTH);
        const wxPoint at = GetPosition();
        // A centred window that would start at y 49 or higher up is moved down to 50 with its x
        // kept: y 12 becomes 50, y 50 stays.
        if (at.y <= 49)
            Move(at.x, 50);
    } else {
        Move(position[0], position[1]);
    }
}

void PluginWindowFrame::rememberPlace() {
    const wxRect rect = GetScreenRect();
    // Only the position is kept. Width and height go in as 0, so this geometry says nothing about
    // the window's size.
    module_.setWindowGeometry(Geometry{static_cast<float>(rect.x), static_cast<float>(rect.y), 0.0f, 0.0f});
}

void PluginWindowFrame::destroy() {
    rememberPlace();
    // From here a closeByUser() returns at once, so leaveModule() is not called for a window the
    // module itself takes down.
    destroying_ = true;
    Hide();
    shown = false;
    Destroy();
}

void PluginWindowFrame::closeByUser() {
    if (destroying_)
        return;
    rememberPlace();
    // Set before leaveModule(), so that a closeByUser() reached from inside that call does
    // nothing. Destroy() on a frame defers the deletion, so the members stay valid for the rest of
    // this function.
    destroying_ = true;
    leaveModule();
    Hide();
    shown = false;
    Destroy();
}

bool PluginWindowFrame::restoreFrame(const Geometry& g) {
    if (!VorbelGUI::restoreGeometry(g))
        return false;
    SetSize(static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(g.w), static_cast<int>(g.h));
    return true;
}

void PluginWindowFrame::queueParameterUpdate(std::int32_t id) {
    if (!mutex_.tryLock())
        return;
    // A set, so an id queued three times between two ticks is refreshed once.
    queued_.insert(id);
    mutex_.unlock();
}

void PluginWindowFrame::OnIdle(double) {
    std::set<std::int32_t> ids;
    if (mutex_.tryLock()) {
        // Taking the whole set at once keeps the lock short and lets refreshParameter() run
        // without it. When the lock is busy, ids stays empty and the queued ones wait for the next
        // tick.
        ids.swap(queued_);
        mutex_.unlock();
    }
    for (std::int32_t id : ids)
        refreshParameter(id, module_.getParameter(id));
}

void PluginWindowFrame::changed(Parameter* parameter) { module_.fireParameterUpdate(parameter, true); }

void PluginWindowFrame::changedAndLearned(Parameter* parameter) {
    // Queued instead of refreshed here, so the caller may be on another thread than the GUI's. The
    // update below goes straight to the module and does not pass through an override of changed().
    queueParameterUpdate(parameter->getId());
    if (isLearning())
        learnParameter(parameter);
    module_.fireParameterUpdate(parameter, true);
}

int PluginWindowFrame::barsWidth() const {
    // The result is the largest of the column's minimum and the minimums of the bars' own sizers:
    // a column of 20 with bars needing 310 and 420 gives 420.
    int width = sizer_->GetMinSize().GetWidth();
    for (const wxSizerItem* item : sizer_->GetChildren())
        if (const wxWindow* bar = item->GetWindow(); bar && bar->GetSizer())
            width = std::max(width, bar->GetSizer()->GetMinSize().GetWidth());
    return width;
}

KToolBar* PluginWindowFrame::addBar(int id) {
    auto* bar = new KToolBar(this, id, wxDefaultPosition, wxSize(20, 24), true);
    sizer_->Add(bar, 0, wxEXPAND | wxALL, 0);
    return bar;
}

KButton* PluginWindowFrame::addPresetTools(KToolBar* bar) {
    auto* rename = new KButton(bar, kRenamePresetId, _("Rename"));
    bar->addTool(rename);
    bar->addTool(new KButton(bar, kLoadId, _("Load")));
    bar->addTool(new KButton(bar, kSaveId, _("Save")));
    bar->addTool(new KButton(bar, kParamsId, _("Params")));
    bar->addTool(new KButton(bar, kLockId, _("Lock")));
    bar->addTool(new KButton(bar, kRandomId, _("Random")));
    bar->addTool(new KButton(bar, kMutateId, _("Mutate")));
    return rename;
}

void PluginWindowFrame::addModuleTools(KToolBar* bar) {
    bar->addTool(new KButton(bar, kRenameModuleId, _("Rename")));
    learnToggle_ = new KButton(bar, kLearnId, _("MIDI Learn"), true);
    bar->addTool(learnToggle_);
    // The callback goes through the virtual showStatus(), so a derived window can keep the text
    // for the idle tick instead.
    learn_ = std::make_unique<WindowLearn>(module_, [this](const std::string& text) { showStatus(text); });
    addModeChoice(bar);
}

Choice* PluginWindowFrame::addModeChoice(KToolBar* bar) {
    bar->addTool(new StaticText(bar, wxID_ANY, _("Mode")));
    std::vector<wxString> modes;
    std::int32_t modeValue = 0;
    if (Parameter* mode = module_.getParameter(ParamMode)) {
        for (const std::string& choice : mode->getChoices())
            modes.push_back(wxString::FromUTF8(choice));
        mode->getValue(modeValue);
    }
    mode_ = new Choice(bar, kModeId, wxDefaultSize, static_cast<int>(modes.size()), modes.data());
    mode_->listener = this;
    // With three modes only 0 to 2 are selected; a value outside the list selects nothing here.
    if (modeValue >= 0 && modeValue < static_cast<int>(modes.size()))
        mode_->SetSelection(modeValue);
    bar->addTool(mode_);
    return mode_;
}

bool PluginWindowFrame::commonTool(int id) {
    switch (id) {
    case kRandomId:
    case kMutateId:
        if (Parameter* parameter = module_.getParameter(id == kRandomId ? ParamRandomize : ParamMutate)) {
            module_.setParameter(parameter, true);
            changed(parameter);
        }
        // True even when the module lacks the parameter: the id counts as handled, so the caller
        // looks no further.
        return true;
    case kRenameModuleId: {
        RenameDialog dialog(this, wxString::FromUTF8(module_.getName()));
        if (dialog.ShowModal() == wxID_OK)
            module_.setName(std::string(dialog.value.utf8_str()));
        return true;
    }
    case kLockId: {
        LockedParametersDialog dialog(this, module_);
        dialog.ShowModal();
        return true;
    }
    case kParamsId: {
        ParameterPropertiesDialog dialog(this, module_);
        dialog.ShowModal();
        return true;
    }
    case kLearnId: toggleLearn(); return true;
    default: return false;
    }
}

Parameter* PluginWindowFrame::getParameter(int controlId) {
    if (controlId == kPresetsId)
        return module_.getParameter(ParamPresetNumber);
    if (controlId == kModeId)
        return module_.getParameter(ParamMode);
    return nullptr;
}

bool PluginWindowFrame::chooseParameter(wxCommandEvent& event) {
    Parameter* parameter = getParameter(event.GetId());
    if (!parameter)
        return false;
    // The item's index is the value itself: picking the third item sets 2.
    module_.setParameter(parameter, static_cast<std::int32_t>(event.GetSelection()));
    changed(parameter);
    return true;
}

// --- MIDI learn -----------------------------------------------------------------------------------

bool PluginWindowFrame::isLearning() const { return learn_ && learn_->isLearning(); }

void PluginWindowFrame::learnParameter(Parameter* parameter) {
    if (learn_)
        learn_->parameterUpdated(parameter);
}

void PluginWindowFrame::toggleLearn() {
    if (isLearning()) {
        endLearn();
        return;
    }
    const bool on = learn_ && learn_->start(this);
    // The button follows what start() returned, not the click, so a learn that did not start
    // leaves it up with its usual label.
    learnToggle_->setToggled(on);
    learnToggle_->setLabel(on ? _("Learning") : _("MIDI Learn"));
    learnToggle_->Refresh();
    if (on)
        followEdits(true);
}

void PluginWindowFrame::endLearn() {
    followEdits(false);
    // The check lets this also tidy up after a learn that has already ended by itself, as
    // stepLearn() needs.
    if (learn_ && learn_->isLearning())
        learn_->stop();
    if (learnToggle_) {
        learnToggle_->setToggled(false);
        learnToggle_->setLabel(_("MIDI Learn"));
        learnToggle_->Refresh();
    }
}

void PluginWindowFrame::stepLearn() {
    if (!learn_)
        return;
    // A source deleted while learning ends it.
    if (learnToggle_->isToggled() && !learn_->isLearning())
        endLearn();
    learn_->step();
}

void PluginWindowFrame::showStatus(const std::string& text) {
    // Only the generic window keeps a status line.
    if (GetStatusBar())
        SetStatusText(wxString::FromUTF8(text), 0);
}

void PluginWindowFrame::deferStatus(const std::string& text) {
    // One text is kept: a second before the next tick replaces the first.
    status_ = text;
    statusChanged_ = true;
}

void PluginWindowFrame::showDeferredStatus() {
    if (!statusChanged_)
        return;
    statusChanged_ = false;
    // The qualified name bypasses overrides. One that calls deferStatus() would otherwise queue
    // the same text again on each tick and never show it.
    PluginWindowFrame::showStatus(status_);
}

} // namespace kestro
