#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>

class wxCommandEvent;

namespace kestro {

class Choice;
class GateTriggerSeqCanvas;
class GateTriggerSequencer;

// The gate/trigger sequencer's panel: its step boxes, the running step
// outlined, above the "Start Point" and "End Point" choices (1 to N). GUI
// thread; the module outlives the panel.
class GateTriggerSeqGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // firstId: the start choice's id; the end choice takes the next.
    GateTriggerSeqGUI(wxWindow* parent, GateTriggerSequencer& module, int firstId);

    void refreshFromModule(const std::set<int>& changedIds) override;
    // Follows the module's running step.
    void onIdle(double elapsedMs) override;
    Parameter* getParameter(int controlId) override;

    GateTriggerSeqCanvas* canvas() const { return canvas_; }
    Choice* startChoice() const { return startChoice_; }
    Choice* endChoice() const { return endChoice_; }
    int shownStep() const { return shownStep_; }
    int nextFreeId() const { return endId_ + 1; }

private:
    void onChoice(wxCommandEvent& event);

    GateTriggerSequencer& module_;
    int stepCount_;
    GateTriggerSeqCanvas* canvas_ = nullptr;
    int startId_;
    int endId_;
    int shownStep_ = 0;
    Choice* startChoice_ = nullptr;
    Choice* endChoice_ = nullptr;
};

} // namespace kestro
