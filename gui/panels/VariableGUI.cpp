/*
 * Ties one parameter to four controls in both directions. User edits all enter through
 * onControlEvent, which picks a handler from the control's offset to firstId_; the handler checks
 * the input, writes to the module and then shows again what the parameter holds. Changes made
 * elsewhere come in through refreshFromModule and redraw all four controls. Text is put into the
 * boxes with ChangeValue, which sends no text event, so showing a value is not taken for an edit.
 * With no parameter the controls exist but stay empty and do nothing.
 */
#include "gui/panels/VariableGUI.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"

#include <wx/app.h>
#include <wx/sizer.h>

#include <cmath>

namespace kestro {

namespace {
namespace variable_gui {

std::string boundText(double value) {
    std::string text;
    KDoubleToString(text, false, value);
    return text;
}

// The cast drops the fraction, so a normalized 0.5 gives 127.5 and lands on position 127. onSlider
// divides by the same 255, so the two must change together.
int sliderPosition(Parameter* p) { return static_cast<int>(p->valueToNormalized() * 255.0); }

std::string valueText(Vorbel&, Parameter* p) {
    std::string text;
    p->getValueText(text);
    return text;
}

} // namespace variable_gui
} // namespace

// parameter_ may be null here, so every later use is guarded. The four ids run from firstId in the
// order Min, Max, slider, value, and onControlEvent and getParameter depend on that order.
VariableGUI::VariableGUI(wxWindow* parent, Vorbel& module, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module), parameter_(module.getParameter(0)), firstId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    auto* main = new wxFlexGridSizer(1, 5, 5);
    main->AddGrowableCol(0, 1);
    const long boxStyle = wxTE_PROCESS_ENTER;
    auto label = [&](wxSizer* row, const wxString& text) {
        row->Add(new StaticText(this, wxID_ANY, text), 1, wxLEFT | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
    };

    auto* bounds = new wxFlexGridSizer(4, 5, 5);
    bounds->AddGrowableCol(1, 1);
    bounds->AddGrowableCol(3, 1);
    label(bounds, _("Min"));
    min_ = new TextBox(this, firstId, wxString(), wxDefaultSize, boxStyle);
    bounds->Add(min_, 1, wxEXPAND | wxALL, 5);
    label(bounds, _("Max"));
    max_ = new TextBox(this, firstId + 1, wxString(), wxDefaultSize, boxStyle);
    bounds->Add(max_, 1, wxEXPAND | wxALL, 5);
    main->Add(bounds, 1, wxEXPAND | wxALL, 5);

    auto* row = new wxFlexGridSizer(3, 5, 5);
    row->AddGrowableCol(1, 1);
    label(row, parameter_ ? wxString::FromUTF8(parameter_->getName()) : wxString());
    slider_ = new Slider(this, firstId + 2, 0, 255, wxSize(160, -1), wxSL_HORIZONTAL);
    slider_->listener = this;
    row->Add(slider_, 1, wxEXPAND | wxALL, 5);
    value_ = new TextBox(this, firstId + 3, wxString(), wxDefaultSize, boxStyle);
    row->Add(value_, 1, wxEXPAND | wxALL, 5);
    main->Add(row, 1, wxEXPAND | wxALL, 5);

    SetSizerAndFit(main);
    focusControl = value_;
    // The first fill comes before the handlers are bound, so it cannot be taken for user input.
    showAll();

    // Both events share one handler, which needs only the id from the event and reads the text
    // from the box itself, so it does not matter which of them arrives.
    for (wxTextCtrl* box : {min_, max_, value_}) {
        box->Bind(wxEVT_TEXT_ENTER, &VariableGUI::onControlEvent, this);
        box->Bind(EVT_TEXTBOX_COMMIT, &VariableGUI::onControlEvent, this);
    }
    slider_->Bind(wxEVT_COMMAND_SLIDER_UPDATED, &VariableGUI::onControlEvent, this);
}

// The children are destroyed by the window base class after this class's own part is gone, and
// their handlers point to this object. Switching the controls off keeps a late event from calling
// into a half-destroyed panel.
VariableGUI::~VariableGUI() {
    // The box with the focus loses it while the panel goes: no commit then.
    for (wxWindow* control : {static_cast<wxWindow*>(min_), static_cast<wxWindow*>(max_),
                              static_cast<wxWindow*>(value_), static_cast<wxWindow*>(slider_)})
        control->SetEvtHandlerEnabled(false);
}

// The slider alone is reported as a parameter control; the ids of the boxes give null.
Parameter* VariableGUI::getParameter(int controlId) { return controlId == firstId_ + 2 ? parameter_ : nullptr; }

void VariableGUI::showAll() {
    if (!parameter_)
        return;
    slider_->SetValue(variable_gui::sliderPosition(parameter_));
    value_->ChangeValue(wxString::FromUTF8(variable_gui::valueText(module_, parameter_)));
    min_->ChangeValue(wxString::FromUTF8(variable_gui::boundText(parameter_->getUserMin())));
    max_->ChangeValue(wxString::FromUTF8(variable_gui::boundText(parameter_->getUserMax())));
}

void VariableGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (changedIds.count(0))
        showAll();
}

// A top-level window that was told to close is only queued in wxPendingDelete and deleted later,
// at idle time. In between, IsBeingDeleted can still be false while focus changes already produce
// commits, so both states are tested.
bool VariableGUI::closing() const {
    wxWindow* top = wxGetTopLevelParent(const_cast<VariableGUI*>(this));
    return IsBeingDeleted() || (top && wxPendingDelete.Member(top));
}

void VariableGUI::onControlEvent(wxCommandEvent& event) {
    if (!parameter_ || closing())
        return;
    // With firstId_ 100, an event from id 103 gives 3 and goes to onValue.
    const int which = event.GetId() - firstId_;
    if (which == 0 || which == 1)
        onBound(which == 1);
    else if (which == 2)
        onSlider();
    else if (which == 3)
        onValue();
}

void VariableGUI::onBound(bool upper) {
    wxTextCtrl* box = upper ? max_ : min_;
    double typed = 0.0;
    const std::string text = box->GetValue().ToStdString(wxConvUTF8);
    // Parsing must come first: it fills typed, and the setter must not run with the 0.0 left by
    // text that is not a number. The setter's result then decides whether the bound stands.
    const bool accepted = KStringToDouble(text.c_str(), typed) &&
                          (upper ? parameter_->setUserMax(typed) : parameter_->setUserMin(typed));
    if (!accepted) {
        box->ChangeValue(wxString::FromUTF8(
            variable_gui::boundText(upper ? parameter_->getUserMax() : parameter_->getUserMin())));
        return;
    }
    // A new bound can change both the slider's place in the range and the value itself, so both
    // are read back from the parameter.
    slider_->SetValue(variable_gui::sliderPosition(parameter_));
    value_->ChangeValue(wxString::FromUTF8(variable_gui::valueText(module_, parameter_)));
    // The module re-reads a value the new bound moved.
    module_.fireParameterUpdate(parameter_, true);
}

// Position 51 gives 51 / 255 = 0.2, which the parameter turns into a value. The slider itself is
// not set again, so the rounding in sliderPosition cannot move it under the user's hand.
void VariableGUI::onSlider() {
    double value = 0.0;
    if (!parameter_->normalizedToValue(value, slider_->GetValue() * (1.0 / 255.0)))
        return;
    module_.setParameter(parameter_, value);
    value_->ChangeValue(wxString::FromUTF8(variable_gui::valueText(module_, parameter_)));
    applyParameter(&module_, parameter_);
}

void VariableGUI::onValue() {
    double typed = 0.0;
    const std::string text = value_->GetValue().ToStdString(wxConvUTF8);
    // The comparisons are written negated so that a NaN, for which each comparison is false, is
    // refused too. Both bounds themselves are accepted.
    if (!KStringToDouble(text.c_str(), typed) || !(typed >= parameter_->getUserMin()) ||
        !(typed <= parameter_->getUserMax())) {
        value_->ChangeValue(wxString::FromUTF8(variable_gui::valueText(module_, parameter_)));
        return;
    }
    module_.setParameter(parameter_, static_cast<float>(typed));
    // Slider and text are read back from the parameter, so they show what it now holds and how it
    // formats it, not the typed characters.
    slider_->SetValue(variable_gui::sliderPosition(parameter_));
    value_->ChangeValue(wxString::FromUTF8(variable_gui::valueText(module_, parameter_)));
    applyParameter(&module_, parameter_);
}

} // namespace kestro
