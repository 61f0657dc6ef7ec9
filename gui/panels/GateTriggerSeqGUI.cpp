/*
 * Connects the step boxes and the two range choices to the sequencer module. A user's choice goes
 * out through onChoice, module changes come back through refreshFromModule, and onIdle polls the
 * running step for the canvas. The choices count their entries from 0 while the point parameters
 * count from 1, so each crossing adds or subtracts one.
 */
#include "gui/panels/GateTriggerSeqGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/StaticText.h"
#include "gui/panels/GateTriggerSeqCanvas.h"
#include "gui/panels/StepPanelChoices.h"
#include "gui/skin/SkinLook.h"
#include "modules/triggers/GateTriggerSequencer.h"

#include <wx/sizer.h>

#include <vector>

namespace kestro {

// The step parameters occupy the ids below the start point's, so that id doubles as the number of
// steps: a start point at id 16 means 16 steps, with ids 0 to 15.
GateTriggerSeqGUI::GateTriggerSeqGUI(wxWindow* parent, GateTriggerSequencer& module, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(module.startPointId() * 20, 40), wxTAB_TRAVERSAL, "panel"),
      module_(module), stepCount_(module.startPointId()), startId_(firstId), endId_(firstId + 1) {
    SkinLook::applySkinWindowBackground(this);
    auto* outer = new wxFlexGridSizer(1, 5, 5);
    canvas_ = new GateTriggerSeqCanvas(*this, module, stepCount_);
    outer->Add(canvas_, 0, 0, 0);

    auto* grid = new wxFlexGridSizer(4, 5, 5);
    std::vector<wxString> steps;
    for (int i = 1; i <= stepCount_; ++i)
        steps.push_back(wxString::Format("%d", i));
    startChoice_ = new Choice(this, startId_, wxDefaultSize, stepCount_, steps.data());
    endChoice_ = new Choice(this, endId_, wxDefaultSize, stepCount_, steps.data());
    for (Choice* choice : {startChoice_, endChoice_}) {
        const std::int32_t id = choice == startChoice_ ? module.startPointId() : module.endPointId();
        grid->Add(new StaticText(this, wxID_ANY, step_panel::nameOf(module, id)), 1,
                  wxALL | wxALIGN_CENTER_VERTICAL, 5);
        grid->Add(choice, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        choice->listener = this;
        choice->Bind(wxEVT_CHOICE, &GateTriggerSeqGUI::onChoice, this);
    }
    // Has to come after the canvas and both choices are created, because it uses them without a
    // null check.
    refreshFromModule({module.startPointId(), module.endPointId()});
    outer->Add(grid, 1, wxEXPAND | wxALL, 5);
    SetSizer(outer);
    SetClientSize(outer->GetMinSize());
    SetMinSize(GetSize());
    focusControl = startChoice_;
}

// Maps a control's id to the module parameter behind it; an id other than the two choices' gives
// null, which onChoice relies on to ignore the event.
Parameter* GateTriggerSeqGUI::getParameter(int controlId) {
    if (controlId == startId_)
        return module_.getParameter(module_.startPointId());
    if (controlId == endId_)
        return module_.getParameter(module_.endPointId());
    return nullptr;
}

void GateTriggerSeqGUI::onChoice(wxCommandEvent& event) {
    // Wheel steps announce no selection in the event: ask the choice.
    Parameter* p = getParameter(event.GetId());
    const int selection = (event.GetId() == startId_ ? startChoice_ : endChoice_)->GetSelection();
    // A selection of -1 means that no entry is chosen, and nothing is written. The third entry is
    // selection 2 and is stored as 3.
    if (!p || selection < 0)
        return;
    p->setValue(static_cast<std::int32_t>(selection + 1));
    applyParameter(&module_, p);
    canvas_->Refresh();
}

void GateTriggerSeqGUI::refreshFromModule(const std::set<int>& changedIds) {
    // An empty set (a preset taken) stands for every parameter.
    const bool all = changedIds.empty();
    bool redraw = all;
    using namespace step_panel;
    // The reverse of onChoice: a stored 3 becomes entry 2.
    if (all || changedIds.count(module_.startPointId()))
        selectNearest(startChoice_, intValue(module_, module_.startPointId(), 1) - 1);
    if (all || changedIds.count(module_.endPointId()))
        selectNearest(endChoice_, intValue(module_, module_.endPointId(), stepCount_) - 1);
    // Only step ids call for a repaint, since the boxes are painted without regard to the start
    // and end points.
    for (int id : changedIds)
        if (id >= 0 && id < stepCount_)
            redraw = true;
    if (redraw)
        canvas_->Refresh();
}

void GateTriggerSeqGUI::onIdle(double) {
    const int step = module_.currentStep();
    // Idle calls come often, so an unchanged step costs no repaint. shownStep_ and the canvas's
    // currentStep both begin at 0 and are updated together below, which keeps this test valid.
    if (step == shownStep_)
        return;
    canvas_->currentStep = step;
    canvas_->Refresh();
    shownStep_ = step;
}

} // namespace kestro
