/*
 * Lets the user edit the two bounds of one parameter through two text boxes that share a handler.
 * Index 0 is Min and index 1 is Max in the boxes, in shown_, in bound() and in the control ids,
 * which are firstId_ plus the index. onCommit carries a typed value to the parameter, and
 * refreshFromModule carries a changed bound back to its box. shown_ keeps the bound a box last
 * stood for, so a refresh leaves the box alone when that bound has not moved.
 */
#include "gui/panels/ParameterModulatorGUI.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "modules/control/ParameterModulator.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <string>

namespace kestro {

namespace {
namespace modulator_gui {

wxString textOf(double value) {
    std::string text;
    KDoubleToString(text, true, value);
    return wxString::FromUTF8(text);
}

} // namespace modulator_gui
} // namespace

ParameterModulatorGUI::ParameterModulatorGUI(wxWindow* parent, ParameterModulator& module, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      modulation_(module.getParameter(ParameterModulator::ModulationId)), firstId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1, 1);
    const wxString labels[2] = {_("Min"), _("Max")};
    for (int which = 0; which < 2; ++which) {
        const int bottom = which == 1 ? wxBOTTOM : 0;
        grid->Add(new StaticText(this, wxID_ANY, labels[which]), 0,
                  wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | wxTOP | wxLEFT | bottom, 5);
        shown_[which] = bound(which);
        auto* box = new TextBox(this, firstId + which, modulator_gui::textOf(shown_[which]), wxDefaultSize,
                                wxTE_PROCESS_ENTER);
        boxes_[which] = box;
        grid->Add(box, 1, wxEXPAND | wxTOP | wxRIGHT | bottom, 5);
        box->Bind(wxEVT_TEXT_ENTER, &ParameterModulatorGUI::onCommit, this);
        box->Bind(EVT_TEXTBOX_COMMIT, &ParameterModulatorGUI::onCommit, this);
    }
    row->Add(grid, 1, wxEXPAND | wxLEFT, 5);
    SetSizerAndFit(row);
    focusControl = boxes_[0];
}

ParameterModulatorGUI::~ParameterModulatorGUI() {
    // The box with the focus loses it while the panel goes: no commit then.
    for (wxTextCtrl* box : boxes_)
        box->SetEvtHandlerEnabled(false);
}

// Without the parameter the boxes show -1 and 1, and onCommit writes nothing.
double ParameterModulatorGUI::bound(int which) const {
    if (!modulation_)
        return which == 0 ? -1.0 : 1.0;
    return which == 0 ? modulation_->getUserMin() : modulation_->getUserMax();
}

void ParameterModulatorGUI::onCommit(wxCommandEvent& event) {
    wxWindow* top = wxGetTopLevelParent(this);
    // Destroy() on a top-level window queues it in wxPendingDelete, so a commit can still arrive
    // before the deletion; it must not change the parameter.
    if (IsBeingDeleted() || (top && wxPendingDelete.Member(top)) || !modulation_)
        return;
    const int which = event.GetId() - firstId_;
    if (which < 0 || which > 1)
        return;
    const std::string text = boxes_[which]->GetValue().ToStdString(wxConvUTF8);
    double value = 0.0;
    const bool parsed = KStringToDouble(text.c_str(), value);
    // The test is strict, so the two bounds cannot meet: with -1 and 1, typing 1 as Min fails 1 <
    // 1 and falls through to the last line, which puts -1 back.
    if (parsed && which == 0 && value < modulation_->getUserMax()) {
        modulation_->setUserMin(value);
        // Recorded so that a later refresh finds no difference and keeps the text as it was typed.
        shown_[0] = value;
        return;
    }
    if (parsed && which == 1 && value > modulation_->getUserMin()) {
        modulation_->setUserMax(value);
        shown_[1] = value;
        return;
    }
    boxes_[which]->ChangeValue(modulator_gui::textOf(bound(which)));
}

void ParameterModulatorGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (!changedIds.count(ParameterModulator::ModulationId))
        return;
    for (int which = 0; which < 2; ++which) {
        if (shown_[which] != bound(which)) {
            shown_[which] = bound(which);
            // ChangeValue, unlike SetValue, sends no text event.
            boxes_[which]->ChangeValue(modulator_gui::textOf(shown_[which]));
        }
    }
}

} // namespace kestro
