/*
 * Builds the tap canvas with two choices below it and keeps them in step with the module in both
 * directions. A user's choice goes through onChoice into the parameter, is announced with
 * applyParameter and repaints the canvas. Changes from the module come in through
 * refreshFromModule, which reselects the affected choices and repaints when the boxes would look
 * different. Control ids link a choice to its parameter in getParameter.
 */
#include "gui/panels/LFSRGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/StaticText.h"
#include "gui/panels/LFSRCanvas.h"
#include "gui/panels/StepPanelChoices.h"
#include "gui/skin/SkinLook.h"
#include "modules/basic/LFSR.h"

#include <wx/sizer.h>

#include <string>
#include <vector>

namespace kestro {

LFSRGUI::LFSRGUI(wxWindow* parent, LFSR& module, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(640, 40), wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module), lengthId_(firstId), directionId_(firstId + 1) {
    SkinLook::applySkinWindowBackground(this);
    auto* outer = new wxFlexGridSizer(1, 5, 5);
    canvas_ = new LFSRCanvas(*this, module);
    outer->Add(canvas_, 0, 0, 0);

    auto* grid = new wxFlexGridSizer(2, 5, 5);
    std::vector<wxString> lengths;
    for (int i = 1; i <= LFSR::kBits; ++i)
        lengths.push_back(wxString::Format("%d", i));
    lengthChoice_ = new Choice(this, lengthId_, wxDefaultSize, static_cast<int>(lengths.size()), lengths.data());
    const wxString directions[] = {"Right", "Left"};
    directionChoice_ = new Choice(this, directionId_, wxDefaultSize, 2, directions);
    for (Choice* choice : {lengthChoice_, directionChoice_}) {
        const std::int32_t id = choice == lengthChoice_ ? LFSR::LengthId : LFSR::DirectionId;
        grid->Add(new StaticText(this, wxID_ANY, step_panel::nameOf(module, id)), 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        grid->Add(choice, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        choice->listener = this;
        choice->Bind(wxEVT_CHOICE, &LFSRGUI::onChoice, this);
    }
    // List index and length differ by one: length 32 selects index 31. If the parameter can't be
    // read, the full length is the fallback.
    step_panel::selectNearest(lengthChoice_, step_panel::intValue(module, LFSR::LengthId, LFSR::kBits) - 1);
    step_panel::selectNearest(directionChoice_, step_panel::intValue(module, LFSR::DirectionId, 0));
    outer->Add(grid, 1, wxEXPAND | wxALL, 5);
    SetSizer(outer);
    SetClientSize(outer->GetMinSize());
    // The fitted size becomes the minimum, so an enclosing sizer won't squeeze the controls below
    // it.
    SetMinSize(GetSize());
    focusControl = lengthChoice_;
}

// Ids other than the two choices give null, which onChoice treats as nothing to do.
Parameter* LFSRGUI::getParameter(int controlId) {
    if (controlId == lengthId_)
        return module_.getParameter(LFSR::LengthId);
    if (controlId == directionId_)
        return module_.getParameter(LFSR::DirectionId);
    return nullptr;
}

void LFSRGUI::onChoice(wxCommandEvent& event) {
    // Wheel steps announce no selection in the event: ask the choice.
    Parameter* p = getParameter(event.GetId());
    const int selection = (event.GetId() == lengthId_ ? lengthChoice_ : directionChoice_)->GetSelection();
    if (!p || selection < 0)
        return;
    // Item 0 of the length list reads "1", so picking index 7 stores 8; the direction is stored as
    // its index.
    p->setValue(static_cast<std::int32_t>(event.GetId() == lengthId_ ? selection + 1 : selection));
    applyParameter(&module_, p);
    canvas_->Refresh();
}

void LFSRGUI::refreshFromModule(const std::set<int>& changedIds) {
    // An empty set (a preset taken) stands for every parameter.
    const bool all = changedIds.empty();
    // The direction alone doesn't alter the boxes; a new length or a tap does, since the length
    // decides which boxes are black.
    bool redraw = all;
    if (all || changedIds.count(LFSR::DirectionId))
        step_panel::selectNearest(directionChoice_, step_panel::intValue(module_, LFSR::DirectionId, 0));
    if (all || changedIds.count(LFSR::LengthId)) {
        step_panel::selectNearest(lengthChoice_, step_panel::intValue(module_, LFSR::LengthId, LFSR::kBits) - 1);
        redraw = true;
    }
    for (int id : changedIds)
        if (id >= LFSR::FirstTapId && id < LFSR::FirstTapId + LFSR::kBits)
            redraw = true;
    if (redraw)
        canvas_->Refresh();
}

} // namespace kestro
