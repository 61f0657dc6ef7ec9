/*
 * Shows audio from a provider in a wave view, with controls for a module's parameters below it.
 * The view reads through the relay, never from the provider directly: a notice closes the relay at
 * once on whatever thread it comes, and onIdle later opens it again through handOver. dataLock_
 * guards source_ and usable_ and is also the view's paint lock. Control events find their
 * parameter by control id, write it to the module and call applyParameter; changes come back
 * through refreshFromModule. The module, buffer, provider and tool bar may each be null.
 */
#include "gui/panels/WaveViewContained.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "gui/views/WaveView.h"
#include "modules/routing/BasicAudioBuffer2.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cmath>

namespace kestro {

// --- the relay ----------------------------------------------------------------------------------

std::uint32_t WaveViewContained::Relay::getFrameCount() const {
    // Reports an empty source while closed. No lock is taken here: the view is given dataLock_ as
    // its paint lock, and handOver holds it while notifying. The mutex is not recursive, so
    // locking again in such a call would deadlock.
    return panel_.usable_ && panel_.source_ ? panel_.source_->getFrameCount() : 0;
}

std::uint32_t WaveViewContained::Relay::getChannelCount() const {
    return panel_.usable_ && panel_.source_ ? panel_.source_->getChannelCount() : 0;
}

// Null while the relay is closed, in step with the zero counts above.
const double* WaveViewContained::Relay::getChannelData(std::uint32_t channel) const {
    return panel_.usable_ && panel_.source_ ? panel_.source_->getChannelData(channel) : nullptr;
}

// Any thread: the source's data are about to change, changed or went. The
// layer stops reading now; it sees the new data from the GUI idle tick.
void WaveViewContained::Relay::providerNotice(const ProviderNotice& notice) {
    {
        // Waits for a paint that holds the lock to finish, so the provider goes on only after the
        // view has stopped reading. A provider that is gone is also forgotten, which keeps the
        // destructor from calling removeListener on it.
        std::lock_guard<std::mutex> hold(panel_.dataLock_);
        panel_.usable_ = false;
        if (notice.kind == DataProviderGone)
            panel_.source_ = nullptr;
    }
    // Only the flag is set here, because windows may be touched on the GUI thread alone. The
    // release store pairs with the exchange in onIdle.
    panel_.changed_.store(true, std::memory_order_release);
}

// GUI thread: the layer lets go of the old models and takes new ones.
void WaveViewContained::handOver() {
    std::lock_guard<std::mutex> hold(dataLock_);
    // The order matters: the layer first drops what it took from the old data, then the relay
    // opens, and only then is the layer told to read. If usable_ were set after the second notice,
    // the layer would find zero frames.
    relay_.notify(DataAboutToChange);
    usable_ = source_ != nullptr;
    relay_.notify(DataChanged);
}

// --- the panel ----------------------------------------------------------------------------------

WaveViewContained::WaveViewContained(wxWindow* parent, AudioDataProvider* data, Vorbel* module,
                                     BasicAudioBuffer2* buffer, AudioContextProvider* context, int firstId,
                                     KToolBar* toolBar)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      buffer_(buffer),
      nextId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    // The zoom buttons take the first two ids; addControl takes one more for each control it
    // really creates.
    zoomInId_ = nextId_++;
    zoomOutId_ = nextId_++;
    wxWindow* buttonParent = toolBar ? static_cast<wxWindow*>(toolBar) : this;
    zoomIn_ = new KButton(buttonParent, zoomInId_, _("+"));
    zoomOut_ = new KButton(buttonParent, zoomOutId_, _("-"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    if (toolBar) {
        toolBar->addTool(zoomIn_);
        toolBar->addTool(zoomOut_);
        // Buttons in the tool bar are not children of this panel, so their events do not pass
        // through it and the binding at the end of the constructor would miss them.
        for (wxWindow* button : {zoomIn_, zoomOut_})
            button->Bind(wxEVT_COMMAND_MENU_SELECTED, &WaveViewContained::onButton, this);
    } else {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(zoomIn_, 0, wxRIGHT, 4);
        row->Add(zoomOut_, 0);
        column->Add(row, 0, wxLEFT | wxTOP, 5);
    }
    view_ = new WaveView(this, this, buffer_ != nullptr, wxDefaultPosition, wxSize(500, 250));
    // Set before any data is attached, so painting is under the lock from the start.
    view_->setPaintLock(&dataLock_);
    view_->SetMinSize(wxSize(500, 250));
    column->Add(view_, 1, wxEXPAND | wxALL, 5);
    auto* grid = new wxFlexGridSizer(0, 2, 4, 8);
    grid->AddGrowableCol(1, 1);
    if (module_)
        addControl(grid, 0);
    // Parameter 0 gets a control with any module, these only with a buffer. The loop points 2 and
    // 3 have none: they are shown as the selection in the wave view.
    if (buffer_ && module_)
        for (std::int32_t id : {1, 4, 5, 6, 7})
            addControl(grid, id);
    column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    SetSizer(column);
    column->SetSizeHints(this);

    TLLayerWave& layer = view_->waveLayer();
    layer.setReportWhileDragging(true);
    {
        // Source and flag are in place before the relay is registered, so a notice that comes
        // right away on another thread finds a complete state and is not overwritten.
        std::lock_guard<std::mutex> hold(dataLock_);
        source_ = data;
        usable_ = data != nullptr;
    }
    // Called without dataLock_. A provider may hold its own lock while it calls the relay, which
    // then takes ours; taking the two in the opposite order here could deadlock.
    if (data)
        data->addListener(&relay_);
    {
        std::lock_guard<std::mutex> hold(dataLock_);
        layer.setAudioDataProvider(&relay_);
    }
    if (context)
        layer.setAudioContextProvider(context);
    // Must follow the provider setup, as it needs the layer's frame scale and does nothing to the
    // selection until the data are ready.
    showLoop();
    // Command events climb from a control to its parent, so one binding on the panel serves all
    // controls. Each handler finds the parameter from the event's id.
    Bind(wxEVT_TEXT_ENTER, &WaveViewContained::onText, this);
    Bind(EVT_TEXTBOX_COMMIT, &WaveViewContained::onText, this);
    Bind(wxEVT_CHOICE, &WaveViewContained::onChoice, this);
    Bind(wxEVT_CHECKBOX, &WaveViewContained::onCheckBox, this);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &WaveViewContained::onButton, this);
}

WaveViewContained::~WaveViewContained() {
    AudioDataProvider* source = nullptr;
    {
        std::lock_guard<std::mutex> hold(dataLock_);
        // Takes the pointer out under the lock, so the relay reads as empty from here on. If the
        // provider has already gone, source stays null and there is nothing to unregister.
        std::swap(source, source_);
        usable_ = false;
    }
    // Outside our lock: a provider calls its listeners under its own.
    if (source)
        source->removeListener(&relay_);
    // The view lives on after this panel's members, the relay among them, so the layer must drop
    // its pointers now.
    view_->waveLayer().setAudioContextProvider(nullptr);
    view_->waveLayer().setAudioDataProvider(nullptr);
    // The view, our child, is destroyed after us and would tell us so.
    view_->forgetOwner();
}

TLLayerWave& WaveViewContained::waveLayer() { return view_->waveLayer(); }

// The parameter id alone decides the kind of control. A module without that parameter gets no
// control and uses up no id, so the ids stay consecutive.
void WaveViewContained::addControl(wxSizer* grid, std::int32_t parameterId) {
    Parameter* p = module_->getParameter(parameterId);
    if (!p)
        return;
    const int id = nextId_++;
    const wxString name = wxString::FromUTF8(p->getName());
    wxWindow* control = nullptr;
    if (parameterId == 1) {
        std::vector<wxString> items;
        for (const std::string& item : p->getChoices())
            items.push_back(wxString::FromUTF8(item));
        control = new Choice(this, id, wxDefaultSize, static_cast<int>(items.size()), items.data());
    } else if (parameterId == 5) {
        control = new KButton(this, id, _("Send command"));
        control->Enable(p->isEditable());
    } else if (parameterId == 6 || parameterId == 7) {
        auto* box = new CheckBox(this, id, name);
        box->listener = this;
        control = box;
    } else {
        control = new TextBox(this, id, wxEmptyString, wxSize(parameterId == 4 ? 260 : 120, -1), wxTE_PROCESS_ENTER);
    }
    // One map serves events, from control to parameter, the other serves display, from parameter
    // to control. Both are filled before showValue, which looks the control up.
    parameterByControl_[id] = parameterId;
    controlByParameter_[parameterId] = control;
    // The grid has two cells per row. Check boxes carry their own name, so their first cell gets
    // an empty text to keep the columns aligned.
    grid->Add(new StaticText(this, wxID_ANY, parameterId == 6 || parameterId == 7 ? wxString() : name), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(control, 0, wxALIGN_CENTER_VERTICAL | (parameterId == 4 ? wxEXPAND : 0));
    showValue(parameterId);
}

wxWindow* WaveViewContained::controlOf(std::int32_t parameterId) {
    const auto it = controlByParameter_.find(parameterId);
    return it == controlByParameter_.end() ? nullptr : it->second;
}

// Gives null for ids that are not in the map, such as those of the zoom buttons.
Parameter* WaveViewContained::getParameter(int controlId) {
    const auto it = parameterByControl_.find(controlId);
    return it == parameterByControl_.end() || !module_ ? nullptr : module_->getParameter(it->second);
}

void WaveViewContained::showValue(std::int32_t parameterId) {
    wxWindow* control = controlOf(parameterId);
    // Controls are created only with a module, so finding one also proves that module_ is not
    // null. Parameters without a control end here.
    Parameter* p = control ? module_->getParameter(parameterId) : nullptr;
    if (!p)
        return;
    if (auto* choice = dynamic_cast<Choice*>(control)) {
        std::int32_t v = 0;
        p->getValue(v);
        // A value outside the list clears the selection: with 3 entries, 0 to 2 are shown and 3 or
        // -1 select nothing.
        choice->SetSelection(v >= 0 && v < static_cast<std::int32_t>(choice->GetCount()) ? v : wxNOT_FOUND);
    } else if (auto* box = dynamic_cast<CheckBox*>(control)) {
        bool on = false;
        p->getValue(on);
        box->SetValue(on);
    } else if (auto* text = dynamic_cast<wxTextCtrl*>(control)) {
        std::string shown;
        p->getValueText(shown);
        // ChangeValue sends no text event, so showing a value does not come back as an edit.
        text->ChangeValue(wxString::FromUTF8(shown));
    } else if (parameterId == 5) {
        // A command button has no value to show; only whether it can be pressed follows the
        // parameter.
        control->Enable(p->isEditable());
    }
}

// The loop as the layer's selection: In and Out over the frames the
// layer's columns span.
void WaveViewContained::showLoop() {
    if (!buffer_ || !module_)
        return;
    TLLayerWave& layer = view_->waveLayer();
    // The layer's selection is in fractions of this total. At 100 frames per pixel and 500 pixels
    // it is 50000 frames, so In at 12500 becomes 0.25.
    const double total = static_cast<double>(layer.framesPerPixel()) * layer.contentWidthValue();
    Parameter* in = module_->getParameter(2);
    Parameter* out = module_->getParameter(3);
    std::int32_t a = 0, b = 0;
    // If the data are not ready, the total is 0 or a loop point cannot be read, the selection
    // stays as it was; this also rules out a division by zero.
    if (layer.dataReady() && total > 0.0 && in && out && in->getValue(a) && out->getValue(b))
        layer.setSelection(a / total, b / total);
    view_->Refresh(false);
}

void WaveViewContained::onText(wxCommandEvent& event) {
    Parameter* p = getParameter(event.GetId());
    auto* box = dynamic_cast<wxTextCtrl*>(FindWindow(event.GetId()));
    if (!p || !box)
        return;
    const std::string typed = box->GetValue().utf8_str().data();
    bool accepted = false;
    // Numbers are parsed here and must be finite and within the user range, bounds included,
    // before the module sees them. For other types the typed text goes to the module, whose answer
    // decides.
    if (p->getType() == TypeDouble) {
        double v = 0.0;
        accepted = KStringToDouble(typed.c_str(), v) && std::isfinite(v) && v >= p->getUserMin() &&
                   v <= p->getUserMax() && module_->setParameter(p, v);
    } else {
        accepted = module_->setParameter(p, typed);
    }
    // Refused input is replaced by the parameter's current text; accepted text is left as typed by
    // this method.
    if (accepted)
        applyParameter(module_, p);
    else
        showValue(parameterByControl_[event.GetId()]);
}

void WaveViewContained::onChoice(wxCommandEvent& event) {
    Parameter* p = getParameter(event.GetId());
    // A negative selection means that no entry is chosen, so there is nothing to write.
    if (!p || event.GetSelection() < 0)
        return;
    module_->setParameter(p, static_cast<std::int32_t>(event.GetSelection()));
    applyParameter(module_, p);
}

void WaveViewContained::onCheckBox(wxCommandEvent& event) {
    Parameter* p = getParameter(event.GetId());
    if (!p)
        return;
    module_->setParameter(p, event.IsChecked());
    applyParameter(module_, p);
}

void WaveViewContained::onButton(wxCommandEvent& event) {
    if (event.GetId() == zoomInId_ || event.GetId() == zoomOutId_) {
        // Zooming goes through the view's own key handling, so the buttons act like the + and -
        // keys.
        view_->sendKey(event.GetId() == zoomInId_ ? '+' : '-');
        return;
    }
    Parameter* p = getParameter(event.GetId());
    // Of the parameter controls only the command button may act here; its press is written as
    // true.
    if (!p || parameterByControl_[event.GetId()] != 5)
        return;
    module_->setParameter(p, true);
    applyParameter(module_, p);
}

// The buffer's loop points: what changed is written, both when neither
// did; In before Out.
void WaveViewContained::rangeSelected(WaveViewBase*, std::int64_t first, std::int64_t last) {
    if (!buffer_ || !module_)
        return;
    Parameter* in = module_->getParameter(2);
    Parameter* out = module_->getParameter(3);
    std::int32_t a = 0, b = 0;
    // Both old points are read before anything is written, so a missing or unreadable one leaves
    // the loop unchanged.
    if (!in || !out || !in->getValue(a) || !out->getValue(b))
        return;
    // With a loop of 100 to 200, a selection of 100 to 300 writes only Out. Selecting 100 to 200
    // again writes both.
    const bool firstChanged = first != a, lastChanged = last != b;
    const bool both = !firstChanged && !lastChanged;
    if (firstChanged || both) {
        module_->setParameter(in, static_cast<std::int32_t>(first));
        applyParameter(module_, in);
    }
    if (lastChanged || both) {
        module_->setParameter(out, static_cast<std::int32_t>(last));
        applyParameter(module_, out);
    }
}

void WaveViewContained::refreshFromModule(const std::set<int>& changedIds) {
    for (int id : changedIds) {
        // The loop points are drawn as the selection. The other ids go to showValue, which ignores
        // those without a control.
        if (id == 2 || id == 3)
            showLoop();
        else
            showValue(id);
    }
}

void WaveViewContained::onIdle(double) {
    // The flag is cleared before the work, so a notice that arrives during handOver sets it again
    // and is dealt with on the next tick. Several notices between two ticks lead to one update.
    if (!changed_.exchange(false, std::memory_order_acq_rel))
        return;
    handOver();
    showLoop();
    view_->Refresh(false);
}

} // namespace kestro
