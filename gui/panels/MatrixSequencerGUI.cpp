/*
 * Builds a grid of sequencer cells, each with an enable box, a light and a value knob, above two
 * text boxes for parameters 0 and 1. Maps filled in the constructor lead from control id to
 * parameter id for user events, and from parameter id to control for refreshes. User input is
 * handed on through controlChanged or applyParameter, and refreshFromModule brings module changes
 * back to the controls. The lights take no input here: refreshes switch them and onIdle passes
 * them the elapsed time.
 */
#include "gui/panels/MatrixSequencerGUI.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/KKnob.h"
#include "gui/controls/LED2.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "modules/control/MatrixSequencer.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <string>

namespace kestro {

namespace {
namespace matrix_gui {

// A missing parameter reads as 0, which puts the knob at 0.
double normalised(Parameter* p) {
    double v = 0.0;
    if (p)
        p->getValue(v);
    return v;  // cell values are 0..1 already
}

} // namespace matrix_gui
} // namespace

MatrixSequencerGUI::MatrixSequencerGUI(wxWindow* parent, MatrixSequencer& module, wxFrame* statusFrame, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition,
              wxSize(35 * static_cast<int>(module.columns()), 47 * static_cast<int>(module.rows()) + 100),
              wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module), statusFrame_(statusFrame) {
    SkinLook::applySkinWindowBackground(this);
    // Ids run on in pairs, check box then knob, and the text boxes take the two after the last
    // cell. With firstId 100 and 16 cells, cell 3 has 106 and 107, and the text boxes have 132 and
    // 133.
    int id = firstId;
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(static_cast<int>(module.columns()), 5, 5);
    const std::uint32_t cells = module.rows() * module.columns();
    for (std::uint32_t k = 0; k < cells; ++k) {
        const int enableId = MatrixSequencer::cellParameter(k, MatrixSequencer::EnableOffset);
        const int valueId = MatrixSequencer::cellParameter(k, MatrixSequencer::ValueOffset);
        const int activeId = MatrixSequencer::cellParameter(k, MatrixSequencer::ActiveOffset);
        auto* cell = new wxBoxSizer(wxVERTICAL);
        auto* top = new wxBoxSizer(wxHORIZONTAL);
        auto* check = new CheckBox(this, id, wxString());
        check->listener = this;
        // Stays true when the cell has no enable parameter, so the box then shows as checked.
        bool enabled = true;
        if (Parameter* p = module.getParameter(enableId))
            p->getValue(enabled);
        check->SetValue(enabled);
        check->Bind(wxEVT_CHECKBOX, &MatrixSequencerGUI::onCheck, this, id);
        checkParameter_[id++] = enableId;
        checks_[enableId] = check;
        top->Add(check, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        auto* led = new LED2(this, *wxRED, wxSize(12, 12));
        // Each light is kept twice: by parameter id for refreshes, and in a plain list for onIdle.
        leds_[activeId] = led;
        ledList_.push_back(led);
        top->Add(led, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
        cell->Add(top);
        auto* knob = new KKnob(this, id, static_cast<int>(matrix_gui::normalised(module.getParameter(valueId)) * 255.0),
                               wxSize(30, 30));
        knob->listener = this;
        knob->Bind(wxEVT_COMMAND_SLIDER_UPDATED, &MatrixSequencerGUI::onKnob, this, id);
        knobParameter_[id++] = valueId;
        knobs_[valueId] = knob;
        cell->Add(knob);
        grid->Add(cell, 1, wxEXPAND | wxALL, 5);
    }
    column->Add(grid);
    for (int which = 0; which < 2; ++which) {
        Parameter* p = module.getParameter(which);
        column->Add(new StaticText(this, wxID_ANY, wxString::FromUTF8(p ? p->getName() : std::string())), 0, wxLEFT,
                    5);
        std::string text;
        if (p)
            module.getValueText(p, text);
        // Stored before the id moves on, because onBox and getParameter recognise the two text
        // boxes by it.
        boxIds_[which] = id;
        auto* box = new TextBox(this, id++, wxString::FromUTF8(text), wxDefaultSize, wxTE_PROCESS_ENTER);
        boxes_[which] = box;
        box->Bind(wxEVT_TEXT_ENTER, &MatrixSequencerGUI::onBox, this);
        box->Bind(EVT_TEXTBOX_COMMIT, &MatrixSequencerGUI::onBox, this);
        column->Add(box, 0, wxLEFT, 5);
    }
    SetSizer(column);
    // Replaces the size estimated in the wxPanel call, which for 8 columns and 4 rows is 280 by
    // 288.
    SetSize(column->GetMinSize());
}

// The child windows are destroyed by the base class, after this class's members are gone.
// Switching off the text boxes' handlers keeps an event sent during that time from reaching onBox.
MatrixSequencerGUI::~MatrixSequencerGUI() {
    for (wxTextCtrl* box : boxes_)
        if (box)
            box->SetEvtHandlerEnabled(false);
}

KKnob* MatrixSequencerGUI::knobOf(int parameterId) const {
    const auto it = knobs_.find(parameterId);
    return it == knobs_.end() ? nullptr : it->second;
}

CheckBox* MatrixSequencerGUI::checkOf(int parameterId) const {
    const auto it = checks_.find(parameterId);
    return it == checks_.end() ? nullptr : it->second;
}

LED2* MatrixSequencerGUI::ledOf(int parameterId) const {
    const auto it = leds_.find(parameterId);
    return it == leds_.end() ? nullptr : it->second;
}

// Text boxes, knobs and check boxes draw their ids from one counter, so an id matches at most one
// of these lookups and their order does not matter.
Parameter* MatrixSequencerGUI::getParameter(int controlId) {
    if (controlId == boxIds_[0])
        return module_.getParameter(0);
    if (controlId == boxIds_[1])
        return module_.getParameter(1);
    if (const auto it = knobParameter_.find(controlId); it != knobParameter_.end())
        return module_.getParameter(it->second);
    if (const auto it = checkParameter_.find(controlId); it != checkParameter_.end())
        return module_.getParameter(it->second);
    return nullptr;
}

// The status bar is checked as well as the frame, since wxFrame::SetStatusText asserts without
// one.
void MatrixSequencerGUI::showStatus(Parameter* p) {
    if (!p || !statusFrame_ || !statusFrame_->GetStatusBar())
        return;
    std::string text;
    module_.getValueText(p, text);
    statusFrame_->SetStatusText(wxString::FromUTF8(p->getName() + ": " + text), 0);
}

void MatrixSequencerGUI::onKnob(wxCommandEvent& event) {
    const auto it = knobParameter_.find(event.GetId());
    KKnob* knob = dynamic_cast<KKnob*>(event.GetEventObject());
    if (it == knobParameter_.end() || !knob)
        return;
    controlChanged(&module_, module_.getParameter(it->second), statusFrame_, knob->getValue() / 255.0);
    // Comes after controlChanged so that the text is read once the change has been handed on.
    showStatus(module_.getParameter(it->second));
}

void MatrixSequencerGUI::onCheck(wxCommandEvent& event) {
    const auto it = checkParameter_.find(event.GetId());
    if (it == checkParameter_.end())
        return;
    if (Parameter* p = module_.getParameter(it->second)) {
        p->setValue(event.IsChecked());
        applyParameter(&module_, p);
    }
}

void MatrixSequencerGUI::onBox(wxCommandEvent& event) {
    wxWindow* top = wxGetTopLevelParent(this);
    // A destroyed top-level window waits in wxPendingDelete until idle time, and its controls can
    // still send events. Text left in a box must not change the module then.
    if (IsBeingDeleted() || (top && wxPendingDelete.Member(top)))
        return;
    const int which = event.GetId() == boxIds_[0] ? 0 : event.GetId() == boxIds_[1] ? 1 : -1;
    Parameter* p = which >= 0 ? module_.getParameter(which) : nullptr;
    if (!p)
        return;
    const std::string text = boxes_[which]->GetValue().ToStdString(wxConvUTF8);
    double value = 0.0;
    // The limits are inclusive and in the user's units. Text that does not parse or lies outside
    // them falls through to the lines below, where the parameter's present value replaces it.
    if (KStringToDouble(text.c_str(), value) && value >= p->getUserMin() && value <= p->getUserMax()) {
        p->setValue(value);
        applyParameter(&module_, p);
        return;
    }
    std::string shown;
    module_.getValueText(p, shown);
    // ChangeValue, unlike SetValue, sends no text event, so restoring the text does not look like
    // input.
    boxes_[which]->ChangeValue(wxString::FromUTF8(shown));
}

void MatrixSequencerGUI::refreshFromModule(const std::set<int>& changedIds) {
    Parameter* last = nullptr;
    for (int id : changedIds) {
        Parameter* p = module_.getParameter(id);
        if (!p)
            continue;
        if (id == 0 || id == 1) {
            std::string text;
            module_.getValueText(p, text);
            boxes_[id]->ChangeValue(wxString::FromUTF8(text));
            last = p;
        } else if (KKnob* knob = knobOf(id)) {
            knob->setValue(static_cast<int>(matrix_gui::normalised(p) * 255.0));
            knob->Refresh();
            last = p;
        } else if (CheckBox* check = checkOf(id)) {
            bool on = false;
            p->getValue(on);
            check->SetValue(on);
            last = p;
        } else if (LED2* led = ledOf(id)) {
            // Unlike the other branches this leaves last alone, so a change of lights does not
            // overwrite the status text.
            bool on = false;
            p->getValue(on);
            led->setLit(on);
            led->Refresh();
        }
    }
    if (last)
        showStatus(last);
}

void MatrixSequencerGUI::onIdle(double elapsedMs) {
    for (LED2* led : ledList_)
        led->tick(elapsedMs);
}

} // namespace kestro
